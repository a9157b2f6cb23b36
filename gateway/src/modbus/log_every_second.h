// A log line about something that a hostile client can repeat at will
// (refused connections, broken frames): at most one a second, the next one
// saying how many were left out.
#pragma once

#include <chrono>
#include <string>

#include "core/log.h"

namespace qmgw::modbus {

class LogEverySecond {
  public:
    using Clock = std::chrono::steady_clock;
    void Line(LogLevel level, const std::string& line, Clock::time_point now) {
        if (logged_ && now - last_ < std::chrono::seconds(1)) {
            ++leftOut_;
            return;
        }
        LogLine(level, leftOut_ == 0
                           ? line
                           : line + " (" + std::to_string(leftOut_) + " more left out of the log)");
        logged_ = true;
        last_ = now;
        leftOut_ = 0;
    }

  private:
    bool logged_ = false;
    Clock::time_point last_{};
    unsigned long leftOut_ = 0;
};

}  // namespace qmgw::modbus
