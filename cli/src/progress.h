// A spinner on stderr while a library call waits for a device. It appears
// only after a second, so quick calls stay silent, and only when stderr is a
// terminal, so that logs and pipes never see it.
#pragma once

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace qmnio {

class Progress {
  public:
    explicit Progress(bool enabled) : enabled_(enabled) {}
    ~Progress() { end(); }
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    // Starts waiting on behalf of label ("waiting for 10.77.0.11").
    void begin(const std::string& label);
    // Stops the spinner and clears its line; harmless when not begun.
    void end();

    // True when stderr is a terminal.
    static bool stderrIsTerminal();

  private:
    void spin(std::string label);

    const bool enabled_;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
};

// Runs begin() and end() around one scope.
class ProgressScope {
  public:
    ProgressScope(Progress& progress, const std::string& label) : progress_(progress) {
        progress_.begin(label);
    }
    ~ProgressScope() { progress_.end(); }
    ProgressScope(const ProgressScope&) = delete;
    ProgressScope& operator=(const ProgressScope&) = delete;

  private:
    Progress& progress_;
};

}  // namespace qmnio
