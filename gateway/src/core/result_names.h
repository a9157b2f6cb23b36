// Result-code names for payloads, from the project's one table of codes.
#pragma once

#include <string>

namespace qmgw {

// "RC_DEVICE_NOT_FOUND" for -1008; "RC_UNKNOWN" for a number the table lacks.
std::string ResultName(int code);

// A module's failure: ResultName, "MAC_MISMATCH" for kMacMismatch (another
// module answers at its address), "MAC_NOT_CHECKED" for kMacUnchecked.
std::string FailureName(int code);

// "RC_DEVICE_NOT_FOUND (-1008): no device with that hardware address answered"
std::string ResultText(int code);

}  // namespace qmgw
