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
        // The pending client's own failure (it gave up, its handshake or route
        // broke): the next one may be fine.
        case EINTR:
        case ECONNABORTED:
        case EPROTO:
        case EPERM:
        case ENETDOWN:
        case ENETUNREACH:
        case EHOSTDOWN:
        case EHOSTUNREACH:
        case ENONET:
        case ENOPROTOOPT:
        case EOPNOTSUPP: return Next::kRetry;
        default:
            // Out of descriptors or memory (EMFILE, ENFILE, ENOBUFS, ENOMEM), or
            // anything unforeseen that may persist: wait before the next try.
            break;
    }
    if (!reported_) {
        report_(std::string("accept: ") + std::strerror(error) + "; pausing " +
                std::to_string(kPauseMs) + " ms between tries");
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
