/*
 * Draws the spinner from a thread of its own: begin starts spin, and end sets stop_ under the
 * mutex, wakes the thread and joins it. The condition variable is both the frame timer and the
 * stop signal, so end need not wait out a frame. Both methods look at thread_ without the lock, so
 * one thread should call them.
 */
#include "progress.h"

#include "interrupt.h"

#include <unistd.h>
#include <chrono>
#include <cstdio>

namespace qmnio {

namespace {
constexpr auto kQuietTime = std::chrono::seconds(1);
constexpr auto kFrameTime = std::chrono::milliseconds(125);
}  // namespace

bool Progress::stderrIsTerminal() { return isatty(STDERR_FILENO) == 1; }

void Progress::begin(const std::string& label) {
    // A begin while the spinner runs is ignored, its label too; after end it can start anew.
    if (!enabled_ || thread_.joinable()) return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = false;
    }
    thread_ = std::thread(&Progress::spin, this, label);
}

void Progress::end() {
    if (!thread_.joinable()) return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void Progress::spin(std::string label) {
    static const char frames[] = {'|', '/', '-', '\\'};
    const auto start = std::chrono::steady_clock::now();
    std::unique_lock<std::mutex> lock(mutex_);
    // Stopped within the quiet time, nothing was drawn and nothing needs erasing.
    if (wake_.wait_until(lock, start + kQuietTime, [this] { return stop_; })) return;

    setProgressLineShown(true);
    for (unsigned frame = 0;; ++frame) {
        const auto waited = std::chrono::duration_cast<std::chrono::seconds>(
            std::chrono::steady_clock::now() - start);
        std::fprintf(stderr, "\r%s %c %llds", label.c_str(), frames[frame % 4],
                     static_cast<long long>(waited.count()));
        std::fflush(stderr);
        if (wake_.wait_for(lock, kFrameTime, [this] { return stop_; })) break;
    }
    // Erase the spinner so that the next line starts clean.
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
    setProgressLineShown(false);
}

}  // namespace qmnio
