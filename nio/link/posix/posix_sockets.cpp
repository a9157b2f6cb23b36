// POSIX implementation of the socket primitives, with poll() as the bounded
// readiness wait. What needs more than POSIX (the interface list, the
// datagram length check) is in link/linux.
#include "link/platform.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <cerrno>
#include <ctime>

#include "link/posix/posix_address.h"

namespace qm::platform {
namespace {

long long MonotonicMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

}  // namespace

// POSIX has no sockets layer to start or release.
StartResult StartSocketsLayer() { return StartResult::Ok; }
void StopSocketsLayer() {}

bool LookupHostName(const char* text, std::uint32_t* address) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(text, nullptr, &hints, &found) != 0 || found == nullptr) return false;
    *address = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr.s_addr;
    freeaddrinfo(found);
    return true;
}

bool IsOpen(const SocketHandle& socket) { return socket.fd >= 0; }

// Stream sockets are only ever used non-blocking, so they are created so.
bool OpenStreamSocket(SocketHandle* socket) {
    socket->fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    return socket->fd >= 0;
}

bool OpenDatagramSocket(SocketHandle* socket) {
    socket->fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    return socket->fd >= 0;
}

// poll() needs no notification object, and it looks at what is waiting in
// the socket at each call, so there is nothing to bind or to lose.
bool CreateNotifier(SocketHandle&) { return true; }
bool WatchStream(SocketHandle&) { return true; }  // non-blocking from its creation

bool WatchDatagrams(SocketHandle& socket) {
    const int flags = fcntl(socket.fd, F_GETFL, 0);
    return flags >= 0 && fcntl(socket.fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

bool AllowBroadcast(SocketHandle& socket) {
    const int on = 1;
    return setsockopt(socket.fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof(on)) == 0;
}

void CloseSocket(SocketHandle& socket) {
    if (socket.fd >= 0) close(socket.fd);
    socket.fd = -1;
}

void ShutdownBoth(SocketHandle& socket) { shutdown(socket.fd, SHUT_RDWR); }

bool StartConnect(SocketHandle& socket, std::uint32_t address, int port) {
    const sockaddr_in sa = MakeAddress(address, port);
    if (connect(socket.fd, reinterpret_cast<const sockaddr*>(&sa), sizeof(sa)) == 0) return true;
    return errno == EINPROGRESS || errno == EINTR;
}

Readiness WaitReady(SocketHandle& socket, bool forConnect, int timeoutMs) {
    Readiness ready;
    const long long deadline = MonotonicMs() + (timeoutMs > 0 ? timeoutMs : 0);
    pollfd entry{};
    entry.fd = socket.fd;
    entry.events = static_cast<short>(forConnect ? (POLLIN | POLLOUT) : POLLIN);
    for (;;) {
        const long long left = deadline - MonotonicMs();
        const int wait = left > 0 ? static_cast<int>(left) : 0;
        entry.revents = 0;
        const int n = poll(&entry, 1, wait);
        if (n > 0) break;
        if (n == 0) {
            ready.timedOut = true;
            return ready;
        }
        if (errno != EINTR) {
            ready.failed = true;
            return ready;
        }
    }
    const short got = entry.revents;
    if (got & POLLNVAL) {
        ready.failed = true;
        return ready;
    }
    // A finished connection attempt shows as writable, or as error/hang-up
    // when it was refused; both count as "connect completed".
    ready.connected = forConnect && (got & (POLLOUT | POLLERR | POLLHUP)) != 0;
    // End of stream is readable too: the receive then reports 0 bytes.
    ready.readable = (got & POLLIN) != 0;
    return ready;
}

int SendBytes(SocketHandle& socket, const void* data, int len) {
    const ssize_t n = send(socket.fd, data, static_cast<size_t>(len), MSG_NOSIGNAL);
    return n < 0 ? -1 : static_cast<int>(n);
}

int ReceiveBytes(SocketHandle& socket, void* buf, int len) {
    ssize_t n;
    do {
        n = recv(socket.fd, buf, static_cast<size_t>(len), 0);
    } while (n < 0 && errno == EINTR);
    return n < 0 ? -1 : static_cast<int>(n);
}

int SendDatagram(SocketHandle& socket, const void* data, int len, std::uint32_t address, int port) {
    const sockaddr_in sa = MakeAddress(address, port);
    const ssize_t n = sendto(socket.fd, data, static_cast<size_t>(len), MSG_NOSIGNAL,
                             reinterpret_cast<const sockaddr*>(&sa), sizeof(sa));
    return n < 0 ? -1 : static_cast<int>(n);
}

void TryBindAnyAddress(SocketHandle& socket, int port) {
    const sockaddr_in sa = MakeAddress(htonl(INADDR_ANY), port);
    (void)bind(socket.fd, reinterpret_cast<const sockaddr*>(&sa), sizeof(sa));
}

void PauseMilliseconds(int ms) {
    timespec left{ms / 1000, static_cast<long>(ms % 1000) * 1000000L};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

}  // namespace qm::platform
