/*
 * Limits log lines per module by remembering when the last one was written and counting the
 * refusals left out since then.
 */
#include "core/refusal_log.h"

namespace qmgw {

std::string RefusalLog::Line(const std::string& module, const std::string& text,
                             Clock::time_point now) {
    Entry& entry = modules_[module];
    // The second runs from the last written line, as left-out refusals do not renew entry.last.
    // Refusals at 0, 0.4, 0.9 and 1.0 s give a line, two left out, then a line that reports 2
    // more. The logged flag lets the first refusal through whatever the clock reads.
    if (entry.logged && now - entry.last < std::chrono::seconds(1)) {
        ++entry.leftOut;
        return "";
    }
    std::string line = "module " + module + ": " + text;
    if (entry.leftOut > 0)
        line += " (" + std::to_string(entry.leftOut) + " more refused since the last line)";
    entry = Entry{now, true, 0};
    return line;
}

}  // namespace qmgw
