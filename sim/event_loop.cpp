/*
 * Waits on epoll and hands each ready descriptor's event bits to the handler registered for it,
 * then runs the timers that are due, until stopped. One table maps a descriptor to its
 * registration id, the other the id to its handler, and the two change together. The nearest timer
 * sets how long a wait may last. Timers run between event batches on the same thread, so a slow
 * handler delays them.
 */
#include "event_loop.h"

#include <sys/epoll.h>
#include <unistd.h>
#include <cerrno>

#include <vector>

namespace devsim {

EventLoop::EventLoop() : epoll_fd_(epoll_create1(EPOLL_CLOEXEC)) {}

EventLoop::~EventLoop() {
    if (epoll_fd_ >= 0) close(epoll_fd_);
}

bool EventLoop::Watch(int fd, std::uint32_t events, Handler handler) {
    const std::uint64_t id = next_registration_++;
    epoll_event event{};
    event.events = events;
    // The registration id, not the fd, identifies the handler, so an event that
    // was already fetched for a closed fd cannot reach a newer socket that
    // reuses the number.
    event.data.u64 = id;
    // Epoll is asked first, so a refusal, such as for a descriptor already watched, leaves both
    // tables as they were.
    if (epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, fd, &event) != 0) return false;
    registrations_[id] = {fd, events, std::make_shared<Handler>(std::move(handler))};
    registration_of_fd_[fd] = id;
    return true;
}

void EventLoop::Modify(int fd, std::uint32_t events) {
    auto it = registration_of_fd_.find(fd);
    if (it == registration_of_fd_.end()) return;
    Registration& registration = registrations_[it->second];
    if (registration.events == events) return;
    registration.events = events;
    epoll_event event{};
    event.events = events;
    event.data.u64 = it->second;
    epoll_ctl(epoll_fd_, EPOLL_CTL_MOD, fd, &event);
}

void EventLoop::ForgetBeforeClose(int fd) {
    auto it = registration_of_fd_.find(fd);
    if (it == registration_of_fd_.end()) return;
    registrations_.erase(it->second);
    registration_of_fd_.erase(it);
}

void EventLoop::Unwatch(int fd) {
    auto it = registration_of_fd_.find(fd);
    if (it == registration_of_fd_.end()) return;
    epoll_ctl(epoll_fd_, EPOLL_CTL_DEL, fd, nullptr);
    registrations_.erase(it->second);
    registration_of_fd_.erase(it);
}

EventLoop::TimerId EventLoop::After(unsigned delay_ms, std::function<void()> action) {
    const TimerId id = next_timer_++;
    timers_[id] = {Clock::now() + std::chrono::milliseconds(delay_ms), std::move(action)};
    return id;
}

void EventLoop::Cancel(TimerId id) { timers_.erase(id); }

int EventLoop::NextWaitMs() const {
    if (timers_.empty()) return -1;
    auto earliest = Clock::time_point::max();
    for (const auto& [id, timer] : timers_) earliest = std::min(earliest, timer.due);
    // Rounded up: with 0.4 ms left, rounding down would wait 0 ms and spin until the timer is due.
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(earliest - Clock::now()).count();
    return wait < 0 ? 0 : static_cast<int>(wait);
}

void EventLoop::RunDueTimers() {
    const auto now = Clock::now();
    // The ids are collected first because an action may add or cancel timers; one it adds waits
    // for the next pass, even with a delay of 0.
    std::vector<TimerId> due;
    for (const auto& [id, timer] : timers_) {
        if (timer.due <= now) due.push_back(id);
    }
    // Ids grow with creation, so timers due together run in the order they were set.
    for (TimerId id : due) {
        auto it = timers_.find(id);
        if (it == timers_.end()) continue;  // cancelled by an earlier timer
        auto action = std::move(it->second.action);
        // Moved out and erased before the call, so a timer fires once and may cancel its own id
        // harmlessly.
        timers_.erase(it);
        action();
    }
}

int EventLoop::Run() {
    running_ = true;
    epoll_event events[64];
    while (running_) {
        const int count = epoll_wait(epoll_fd_, events, 64, NextWaitMs());
        if (count < 0) {
            if (errno == EINTR) continue;
            return 1;
        }
        for (int i = 0; i < count && running_; ++i) {
            auto it = registrations_.find(events[i].data.u64);
            // Unwatched by an earlier handler in this batch.
            if (it == registrations_.end()) continue;
            auto handler = it->second.handler;  // keeps it alive if it unwatches itself
            (*handler)(events[i].events);
        }
        // Reached even after a handler calls Stop, so due timers run once more before the loop
        // ends.
        RunDueTimers();
    }
    return 0;
}

}  // namespace devsim
