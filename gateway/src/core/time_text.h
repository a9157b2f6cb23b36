// Times in payloads: UTC in ISO 8601 with milliseconds, "2026-12-16T12:00:00.100Z".
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

namespace qmgw {

constexpr std::size_t kIsoTimeLength = 24;  // "2026-12-16T12:00:00.100Z"

// Writes exactly kIsoTimeLength characters (no terminator) to `out`; the
// payload writers use this to stay off the heap. The milliseconds are
// rounded toward the past; times outside the years 0000 to 9999 are shown
// as the first or last millisecond of that range. Cheap in a steady stream:
// the text up to the second is kept per thread.
std::size_t WriteIsoTime(std::chrono::system_clock::time_point when, char* out);

std::string IsoTime(std::chrono::system_clock::time_point when);

}  // namespace qmgw
