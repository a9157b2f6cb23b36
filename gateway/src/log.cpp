/*
 * Puts each log line together as one string, prefixed to suit where standard error goes, then
 * writes it out under a mutex shared by the callers. The journal gets the level as a number in
 * angle brackets, a terminal gets the time, and other outputs get neither.
 */
#include "log.h"

#include <unistd.h>

#include <cstdlib>
#include <mutex>

#include "time_text.h"

namespace qmgw {
namespace {

enum class Sink { Journal, Terminal, Plain };

Sink DetectSink() {
    if (std::getenv("JOURNAL_STREAM")) return Sink::Journal;
    return isatty(STDERR_FILENO) ? Sink::Terminal : Sink::Plain;
}

}  // namespace

void LogLine(LogLevel level, const std::string& line) {
    static std::mutex mutex;
    static const Sink sink = DetectSink();
    std::string whole;
    if (sink == Sink::Journal)
        whole = "<" + std::to_string(static_cast<int>(level)) + ">";
    else if (sink == Sink::Terminal)
        whole = IsoTime(std::chrono::system_clock::now()) + " ";
    whole += "qm-gateway: ";
    if (sink != Sink::Journal && level == LogLevel::Error) whole += "error: ";
    if (sink != Sink::Journal && level == LogLevel::Warning) whole += "warning: ";
    whole += line + "\n";
    std::lock_guard<std::mutex> lock(mutex);
    std::size_t done = 0;
    while (done < whole.size()) {
        const ssize_t written = write(STDERR_FILENO, whole.data() + done, whole.size() - done);
        // A failed write drops the rest of the line, since a logger has nowhere to report its own
        // failure.
        if (written <= 0) break;
        done += static_cast<std::size_t>(written);
    }
}

}  // namespace qmgw
