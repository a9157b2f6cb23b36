// Times in payloads: UTC in ISO 8601 with milliseconds, "2026-12-16T12:00:00.100Z".
#pragma once

#include <chrono>
#include <string>

namespace qmgw {

std::string IsoTime(std::chrono::system_clock::time_point when);

}  // namespace qmgw
