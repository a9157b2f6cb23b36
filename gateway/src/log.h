// Log lines on standard error, one whole line per call so that lines of
// different threads never mix; the journal adds time and program name.
#pragma once

#include <string>

namespace qmgw {

void LogLine(const std::string& line);

}  // namespace qmgw
