/*
 * Resolves the broker's name and tries its addresses in turn with non-blocking connects, giving an
 * empty string at the first that succeeds and otherwise the reason of the last one that failed.
 * The socket is closed again on return, so the caller learns only whether the broker can be
 * reached. Each address gets the full timeout.
 */
#include "mqtt/broker_probe.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace qmgw {
namespace {

struct AddressList {
    addrinfo* list = nullptr;
    ~AddressList() {
        if (list) freeaddrinfo(list);
    }
};

// Declared inside the address loop, so each attempt's descriptor is closed before the next address
// is tried.
struct Socket {
    int fd;
    ~Socket() {
        if (fd >= 0) close(fd);
    }
};

}  // namespace

std::string ProbeBroker(const std::string& host, int port, std::chrono::milliseconds timeout,
                        const std::function<bool()>& cancelled) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    AddressList addresses;
    const int found =
        getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &addresses.list);
    if (found != 0) return std::string("cannot resolve the broker's name: ") + gai_strerror(found);
    std::string why = "no address";
    for (const addrinfo* a = addresses.list; a; a = a->ai_next) {
        Socket s{
            socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol)};
        if (s.fd < 0) {
            why = std::strerror(errno);
            continue;
        }
        if (connect(s.fd, a->ai_addr, a->ai_addrlen) == 0) return "";
        // EINPROGRESS is how a non-blocking connect says it has begun; other errors end this
        // address.
        if (errno != EINPROGRESS) {
            why = std::strerror(errno);
            continue;
        }
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            pollfd p{s.fd, POLLOUT, 0};
            // Waits 100 ms at most, so that a stop is noticed long before the deadline.
            const int ready = poll(&p, 1, 100);
            if (ready > 0) {
                int error = 0;
                socklen_t length = sizeof error;
                // A failed connect also makes the socket writable, so only SO_ERROR tells success
                // from refusal.
                getsockopt(s.fd, SOL_SOCKET, SO_ERROR, &error, &length);
                if (error == 0) return "";
                why = std::strerror(error);
                break;
            }
            if (cancelled()) return "stopping";
            if (std::chrono::steady_clock::now() >= deadline) {
                why = "no answer within " +
                      std::to_string(
                          std::chrono::duration_cast<std::chrono::seconds>(timeout).count()) +
                      " s";
                break;
            }
        }
    }
    return why;
}

}  // namespace qmgw
