// POSIX implementation of the socket primitives: poll() as the bounded
// readiness wait, SIOCGIFCONF for the interface list (fixed buffers, no heap).
#include "link/platform.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace qm::platform {
namespace {

long long MonotonicMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

sockaddr_in MakeAddress(std::uint32_t address, int port) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = address;
    sa.sin_port = htons(static_cast<std::uint16_t>(port & 0xFFFF));
    return sa;
}

constexpr int kMaxListed = 32;  // room beyond the 20 that are examined

}  // namespace

// POSIX has no sockets layer to start or release.
StartResult StartSocketsLayer() { return StartResult::Ok; }
void StopSocketsLayer() {}

ListResult ListIpv4Interfaces(InterfaceEntry* entries, int capacity, int* count) {
    *count = 0;
    const int query = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (query < 0) return ListResult::SocketFailed;

    ifreq requests[kMaxListed];
    ifconf conf{};
    conf.ifc_len = sizeof(requests);
    conf.ifc_req = requests;
    if (ioctl(query, SIOCGIFCONF, &conf) < 0) {
        close(query);
        return ListResult::QueryFailed;
    }
    const int listed = conf.ifc_len / static_cast<int>(sizeof(ifreq));
    for (int i = 0; i < listed && *count < capacity; ++i) {
        ifreq request = requests[i];
        if (request.ifr_addr.sa_family != AF_INET) continue;
        InterfaceEntry entry;
        entry.address = reinterpret_cast<sockaddr_in*>(&request.ifr_addr)->sin_addr.s_addr;
        if (ioctl(query, SIOCGIFFLAGS, &request) < 0) {
            close(query);
            return ListResult::QueryFailed;
        }
        entry.loopback = (request.ifr_flags & IFF_LOOPBACK) != 0;
        entry.pointToPoint = (request.ifr_flags & IFF_POINTOPOINT) != 0;
        request = requests[i];
        if (ioctl(query, SIOCGIFNETMASK, &request) < 0) {
            close(query);
            return ListResult::QueryFailed;
        }
        entry.netmask = reinterpret_cast<sockaddr_in*>(&request.ifr_netmask)->sin_addr.s_addr;
        entries[(*count)++] = entry;
    }
    close(query);
    return ListResult::Ok;
}

std::uint32_t ParseDottedAddress(const char* text) { return inet_addr(text); }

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

void FormatDottedAddress(std::uint32_t address, char* text16) {
    in_addr in{};
    in.s_addr = address;
    if (inet_ntop(AF_INET, &in, text16, 16) == nullptr) text16[0] = '\0';
}

// Stream sockets are only ever used non-blocking, so they are created so.
SocketHandle OpenStreamSocket() {
    return socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
}
SocketHandle OpenDatagramSocket() { return socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0); }

// poll() needs no notification object, and it looks at what is waiting in
// the socket at each call, so there is nothing to bind or to lose.
bool CreateNotifier(SocketHandle) { return true; }
bool WatchStream(SocketHandle) { return true; }  // non-blocking from its creation

bool WatchDatagrams(SocketHandle socket) {
    const int flags = fcntl(socket, F_GETFL, 0);
    return flags >= 0 && fcntl(socket, F_SETFL, flags | O_NONBLOCK) == 0;
}

bool AllowBroadcast(SocketHandle socket) {
    const int on = 1;
    return setsockopt(socket, SOL_SOCKET, SO_BROADCAST, &on, sizeof(on)) == 0;
}

void CloseSocket(SocketHandle socket) {
    if (socket != kNoSocket) close(socket);
}

void ShutdownBoth(SocketHandle socket) { shutdown(socket, SHUT_RDWR); }

bool StartConnect(SocketHandle socket, std::uint32_t address, int port) {
    const sockaddr_in sa = MakeAddress(address, port);
    if (connect(socket, reinterpret_cast<const sockaddr*>(&sa), sizeof(sa)) == 0) return true;
    return errno == EINPROGRESS || errno == EINTR;
}

Readiness WaitReady(SocketHandle socket, bool forConnect, int timeoutMs) {
    Readiness ready;
    const long long deadline = MonotonicMs() + (timeoutMs > 0 ? timeoutMs : 0);
    pollfd entry{};
    entry.fd = socket;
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

int SendBytes(SocketHandle socket, const void* data, int len) {
    const ssize_t n = send(socket, data, static_cast<size_t>(len), MSG_NOSIGNAL);
    return n < 0 ? -1 : static_cast<int>(n);
}

int ReceiveBytes(SocketHandle socket, void* buf, int len) {
    ssize_t n;
    do {
        n = recv(socket, buf, static_cast<size_t>(len), 0);
    } while (n < 0 && errno == EINTR);
    return n < 0 ? -1 : static_cast<int>(n);
}

int SendDatagram(SocketHandle socket, const void* data, int len, std::uint32_t address, int port) {
    const sockaddr_in sa = MakeAddress(address, port);
    const ssize_t n = sendto(socket, data, static_cast<size_t>(len), MSG_NOSIGNAL,
                             reinterpret_cast<const sockaddr*>(&sa), sizeof(sa));
    return n < 0 ? -1 : static_cast<int>(n);
}

int ReceiveDatagram(SocketHandle socket, void* buf, int size, std::uint32_t* sender) {
    sockaddr_in from{};
    socklen_t fromLen = sizeof(from);
    // MSG_TRUNC reports the datagram's real length, so that one longer than
    // the buffer fails instead of arriving cut.
    const ssize_t n = recvfrom(socket, buf, static_cast<size_t>(size), MSG_TRUNC,
                               reinterpret_cast<sockaddr*>(&from), &fromLen);
    if (n < 0 || n > size) return -1;
    *sender = from.sin_addr.s_addr;
    return static_cast<int>(n);
}

void TryBindAnyAddress(SocketHandle socket, int port) {
    const sockaddr_in sa = MakeAddress(htonl(INADDR_ANY), port);
    (void)bind(socket, reinterpret_cast<const sockaddr*>(&sa), sizeof(sa));
}

void PauseMilliseconds(int ms) {
    timespec left{ms / 1000, static_cast<long>(ms % 1000) * 1000000L};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

}  // namespace qm::platform
