/*
 * Builds each log line whole, prefix and newline included, then writes it to standard error under
 * one mutex. The kind of output is found once, at the first line that passes the level filter, and
 * kept from then on. The filter is an atomic, so it may be changed while other threads log.
 */
#include "core/log.h"

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <mutex>

#include "core/time_text.h"

namespace qmgw {
namespace {

enum class Sink { Journal, Terminal, Plain };

Sink DetectSink() {
    if (std::getenv("JOURNAL_STREAM")) return Sink::Journal;
    return isatty(STDERR_FILENO) ? Sink::Terminal : Sink::Plain;
}

std::atomic<int> leastShown{static_cast<int>(LogLevel::Info)};

}  // namespace

void SetLogLevel(LogLevel least) { leastShown = static_cast<int>(least); }

// `level` is written only on a match, so a caller's default survives an unknown word.
bool ParseLogLevel(const std::string& word, LogLevel& level) {
    static const struct {
        const char* word;
        LogLevel level;
    } kWords[] = {{"error", LogLevel::Error},
                  {"warning", LogLevel::Warning},
                  {"notice", LogLevel::Notice},
                  {"info", LogLevel::Info}};
    for (const auto& entry : kWords)
        if (word == entry.word) {
            level = entry.level;
            return true;
        }
    return false;
}

void LogLine(LogLevel level, const std::string& line) {
    // A larger number is less important: with Warning (4) as the least, Notice (5) is dropped and
    // Error (3) passes.
    if (static_cast<int>(level) > leastShown) return;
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
    // write() may take only part of the line, so the loop goes on from where it stopped, still
    // under the lock. On an error the rest is dropped.
    while (done < whole.size()) {
        const ssize_t written = write(STDERR_FILENO, whole.data() + done, whole.size() - done);
        if (written <= 0) break;
        done += static_cast<std::size_t>(written);
    }
}

}  // namespace qmgw
