// A single-threaded readiness loop over epoll with millisecond timers. Every
// socket of the simulator is non-blocking and served from here, so one slow or
// silent client never holds up another.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <unordered_map>

namespace devsim {

class EventLoop {
  public:
    using Clock = std::chrono::steady_clock;
    using Handler = std::function<void(std::uint32_t events)>;
    using TimerId = std::uint64_t;

    EventLoop();
    ~EventLoop();
    EventLoop(const EventLoop&) = delete;
    EventLoop& operator=(const EventLoop&) = delete;

    bool ok() const { return epoll_fd_ >= 0; }

    // Calls `handler` with the epoll event bits whenever `fd` is ready for `events`.
    bool Watch(int fd, std::uint32_t events, Handler handler);
    // Changes the events watched for (no system call when they stay the same).
    void Modify(int fd, std::uint32_t events);
    // Safe from inside any handler, also the fd's own; call before closing fd.
    void Unwatch(int fd);
    // The same for an fd that the caller closes right after and that has no
    // duplicate: closing it takes it out of epoll, so no system call is made.
    void ForgetBeforeClose(int fd);

    TimerId After(unsigned delay_ms, std::function<void()> action);
    void Cancel(TimerId id);

    // Serves events until Stop(); returns 0, or 1 if waiting failed.
    int Run();
    void Stop() { running_ = false; }

  private:
    struct Registration {
        int fd;
        std::uint32_t events;
        std::shared_ptr<Handler> handler;
    };
    struct Timer {
        Clock::time_point due;
        std::function<void()> action;
    };

    int NextWaitMs() const;
    void RunDueTimers();

    int epoll_fd_ = -1;
    bool running_ = false;
    std::uint64_t next_registration_ = 1;
    std::unordered_map<std::uint64_t, Registration> registrations_;
    std::unordered_map<int, std::uint64_t> registration_of_fd_;
    TimerId next_timer_ = 1;
    std::map<TimerId, Timer> timers_;
};

}  // namespace devsim
