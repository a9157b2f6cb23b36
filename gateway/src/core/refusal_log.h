// Log lines about refused commands, at most one per module per second: a
// flood of bad commands must not flood the log. The next line that is
// written says how many were left out.
#pragma once

#include <chrono>
#include <map>
#include <string>

namespace qmgw {

class RefusalLog {
  public:
    using Clock = std::chrono::steady_clock;

    // The line to log for this refusal now, or empty when it is left out.
    std::string Line(const std::string& module, const std::string& text, Clock::time_point now);

  private:
    struct Entry {
        Clock::time_point last{};
        bool logged = false;
        unsigned long leftOut = 0;
    };
    std::map<std::string, Entry> modules_;  // configured modules only: bounded
};

}  // namespace qmgw
