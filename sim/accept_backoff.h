// What a listening socket does when accept() fails. Some failures concern one
// pending client (it gave up, the handshake broke) and the next one can be
// taken at once. When the process has no descriptor or memory left, though,
// the pending client stays queued and the socket stays readable: retrying at
// once would spin the loop at full CPU. The socket is then left out of the
// loop for a short pause, after which accepting resumes; clients wait in the
// listen backlog meanwhile. An unforeseen error is treated the same way.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "event_loop.h"

namespace devsim {

class AcceptBackoff {
  public:
    static constexpr unsigned kPauseMs = 100;

    enum class Next {
        kDone,    // nothing pending any more: wait for the next readiness event
        kRetry,   // this client failed; take the next one now
        kPaused,  // out of resources (or unforeseen): the socket sleeps for kPauseMs
    };

    // `report` gets one line when a pause begins after accepting worked.
    AcceptBackoff(EventLoop& loop, std::function<void(const std::string&)> report)
        : loop_(loop), report_(std::move(report)) {}
    ~AcceptBackoff();
    AcceptBackoff(const AcceptBackoff&) = delete;
    AcceptBackoff& operator=(const AcceptBackoff&) = delete;

    // For a failed accept on listen_fd (watched for `events`), given its errno.
    Next Failed(int listen_fd, std::uint32_t events, int error);
    // An accept worked: the next pause is reported again.
    void Succeeded() { reported_ = false; }

  private:
    EventLoop& loop_;
    std::function<void(const std::string&)> report_;
    EventLoop::TimerId timer_ = 0;
    bool reported_ = false;
};

}  // namespace devsim
