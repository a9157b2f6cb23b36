// Log lines on standard error, one whole line per call so that lines of
// different threads never mix. Each line has a level: under systemd (the
// journal's stream, JOURNAL_STREAM) as the "<N>" priority prefix that the
// journal files it under, so that `journalctl -p warning` works; otherwise
// warnings and errors say so in words, and on a terminal every line starts
// with the time.
#pragma once

#include <string>

namespace qmgw {

// syslog's numbers.
enum class LogLevel { Error = 3, Warning = 4, Notice = 5, Info = 6 };

// Lines less important than `least` are left out (default: all).
void SetLogLevel(LogLevel least);
// "error", "warning", "notice", "info"; false for another word.
bool ParseLogLevel(const std::string& word, LogLevel& level);

void LogLine(LogLevel level, const std::string& line);
inline void LogLine(const std::string& line) { LogLine(LogLevel::Info, line); }

}  // namespace qmgw
