/*
 * Erases a drawn progress line when SIGINT or SIGTERM arrives, then lets the default action end
 * the process, so that the shell still sees a death by signal.
 */
#include "interrupt.h"

#include <unistd.h>
#include <atomic>
#include <csignal>

namespace qmnio {
namespace {

std::atomic<bool> progressLineShown{false};

extern "C" void onInterrupt(int signalNumber) {
    if (progressLineShown.load()) {
        // Only async-signal-safe calls here: write, signal, raise.
        static const char clearLine[] = "\r\033[K";
        ssize_t ignored = write(STDERR_FILENO, clearLine, sizeof clearLine - 1);
        (void)ignored;
    }
    // The default action must be back before the raise, or the signal would enter this handler
    // again.
    std::signal(signalNumber, SIG_DFL);
    std::raise(signalNumber);
}

}  // namespace

void installInterruptHandler() {
    std::signal(SIGINT, onInterrupt);
    std::signal(SIGTERM, onInterrupt);
}

void setProgressLineShown(bool shown) { progressLineShown.store(shown); }

}  // namespace qmnio
