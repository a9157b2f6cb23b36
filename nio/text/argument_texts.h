// The spelling checks of the exports' text arguments: host texts and
// hardware addresses. Pure functions.
#pragma once

#include <cstdint>

namespace qm {

// True when the text may name a host: 1 to 16 characters from 0-9, A-F and
// '.', and no all-digit part with a leading zero (see HasLeadingZeroPart).
// Whether it names one is decided by parsing or looking it up, above: a text
// of digits and dots only must be an address in four parts (ParseDottedText).
bool HostSpellingValid(const char* text);

// 0 and six bytes in text order for "XX-XX-XX-XX-XX-XX" or "XX:XX:XX:XX:XX:XX"
// (upper-case hex); -1 otherwise, with `out` zeroed unless text was null.
int ParseMacText(const char* text, std::uint8_t* out);

}  // namespace qm
