// The one table of the library's result codes as qmnio shows them: the
// symbolic name beside a sentence, so that a failure can be looked up by
// either.
#pragma once

#include <string>
#include <vector>

#include "qm_result_names.h"

namespace qmnio {

// The code, its symbolic name ("RC_DEVICE_NOT_FOUND") and its meaning (one
// sentence, lower case, no full stop), from the library's list.
using ResultCodeInfo = qm::ResultCodeName;

// Every code of the library's public header, in ascending order of magnitude.
const std::vector<ResultCodeInfo>& resultCodeTable();

// The entry of code; for a number missing from the table a made-up entry
// named "RC_UNKNOWN" whose meaning says so.
ResultCodeInfo describeResultCode(int code);

// "RC_DEVICE_NOT_FOUND (-1008): no device with that hardware address answered"
std::string formatResultCode(int code);

}  // namespace qmnio
