// Times in payloads: UTC in ISO 8601 with milliseconds, "2026-12-16T12:00:00.100Z".
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

namespace qmgw {

constexpr std::size_t kIsoTimeLength = 24;  // "2026-12-16T12:00:00.100Z"

// Writes exactly kIsoTimeLength characters (no terminator) to `out`; the
// payload writers use this to stay off the heap.
std::size_t WriteIsoTime(std::chrono::system_clock::time_point when, char* out);

std::string IsoTime(std::chrono::system_clock::time_point when);

}  // namespace qmgw
