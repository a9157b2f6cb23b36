#include "accept_backoff.h"

#include <cerrno>
#include <cstring>

namespace devsim {

AcceptBackoff::~AcceptBackoff() {
  if (timer_) loop_.Cancel(timer_);
}

AcceptBackoff::Next AcceptBackoff::Failed(int listen_fd, std::uint32_t events, int error) {
  switch (error) {
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    case EWOULDBLOCK:
#endif
      return Next::kDone;
    case EMFILE:
    case ENFILE:
    case ENOBUFS:
    case ENOMEM:
      break;
    default:
      // ECONNABORTED, EINTR, EPROTO, a network error of the pending client.
      return Next::kRetry;
  }
  if (!reported_) {
    report_(std::string("accept: ") + std::strerror(error) + "; pausing " + std::to_string(kPauseMs) +
            " ms between tries");
    reported_ = true;
  }
  loop_.Modify(listen_fd, 0);
  if (!timer_) {
    timer_ = loop_.After(kPauseMs, [this, listen_fd, events] {
      timer_ = 0;
      loop_.Modify(listen_fd, events);
    });
  }
  return Next::kPaused;
}

}  // namespace devsim
