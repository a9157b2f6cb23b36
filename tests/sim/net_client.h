// Plain-socket clients for the simulator tests: every wait is bounded, and a
// read reports how the connection ended, so that a test can tell a silent
// module from one that closed or reset the connection.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace simtest {

using Clock = std::chrono::steady_clock;

// Takes dotted IPv4 text only, since inet_pton resolves no names; a host name or an empty string
// throws. The port is given in host order and stored in network order.
inline sockaddr_in Endpoint(const std::string& ip, std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    if (inet_pton(AF_INET, ip.c_str(), &address.sin_addr) != 1)
        throw std::runtime_error("bad address " + ip);
    return address;
}

// A deadline already past gives 0, because poll takes a negative timeout as "wait for ever". Part
// milliseconds are cut off: 1.9 ms left gives 1.
inline int MillisLeft(Clock::time_point deadline) {
    auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left < 0 ? 0 : static_cast<int>(left);
}

// kOpen means only that no end was seen: the requested count had come, or the time ran out first.
enum class Ending { kOpen, kClosed, kReset };

inline const char* EndingName(Ending ending) {
    switch (ending) {
        case Ending::kOpen: return "open";
        case Ending::kClosed: return "closed";
        case Ending::kReset: return "reset";
    }
    return "?";
}

// The bytes that came before a close or reset are kept, so a test can check both the partial reply
// and the ending.
struct Received {
    std::string bytes;
    Ending ending = Ending::kOpen;
};

class TcpClient {
  public:
    // Connects within timeout_ms or throws.
    TcpClient(const std::string& ip, std::uint16_t port, int timeout_ms = 2000) {
        // Non-blocking, so that connect returns at once with EINPROGRESS and the poll below bounds
        // the wait.
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in peer = Endpoint(ip, port);
        int started = connect(fd_, reinterpret_cast<sockaddr*>(&peer), sizeof peer);
        if (started != 0 && errno != EINPROGRESS)
            Fail("connect " + ip + ":" + std::to_string(port));
        pollfd writable{fd_, POLLOUT, 0};
        if (poll(&writable, 1, timeout_ms) != 1)
            Fail("connect timeout " + ip + ":" + std::to_string(port));
        int error = 0;
        socklen_t length = sizeof error;
        // Poll also wakes for a failed connect, so the outcome has to be fetched here. Fetching it
        // clears the socket's pending error, which is why a reset must be remembered in
        // reset_at_connect_.
        getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &length);
        // A module that resets at once may do so before this check: the
        // connection was made, and its reset is what reads will report.
        if (error == ECONNRESET) reset_at_connect_ = true;
        if (error != 0 && error != ECONNRESET) {
            errno = error;
            Fail("connect " + ip + ":" + std::to_string(port));
        }
        int one = 1;
        // Without this, a short write could be held back until the previous one is acknowledged,
        // as when "S0" and CR are sent separately.
        setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }
    ~TcpClient() { Close(); }
    TcpClient(const TcpClient&) = delete;
    TcpClient& operator=(const TcpClient&) = delete;

    // Sends all bytes; false when the connection refused them (reset or closed).
    bool Send(std::string_view bytes) {
        std::size_t done = 0;
        // One deadline covers the whole call, however many partial sends it takes; a peer that
        // stops reading makes it return false after about two seconds.
        const auto deadline = Clock::now() + std::chrono::seconds(2);
        while (done < bytes.size()) {
            // The kernel may take only part: if 6 of 10 bytes go, the next round sends 4 from
            // offset 6. MSG_NOSIGNAL turns a broken connection into an error return instead of a
            // SIGPIPE that would end the test program.
            ssize_t sent = send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (sent > 0) {
                done += static_cast<std::size_t>(sent);
                continue;
            }
            if (sent < 0 && errno == EAGAIN) {
                pollfd writable{fd_, POLLOUT, 0};
                if (poll(&writable, 1, MillisLeft(deadline)) != 1) return false;
                continue;
            }
            return false;
        }
        return true;
    }

    // Reads until `count` bytes have come, the connection ends, or timeout_ms
    // passes without reaching either.
    Received Read(std::size_t count, int timeout_ms = 2000) {
        Received received;
        // The constructor already consumed this reset, so recv would no longer report it.
        if (reset_at_connect_) {
            received.ending = Ending::kReset;
            return received;
        }
        const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
        while (received.bytes.size() < count) {
            pollfd readable{fd_, POLLIN, 0};
            // On a timeout the bytes gathered so far are returned with kOpen.
            if (poll(&readable, 1, MillisLeft(deadline)) != 1) break;
            char buffer[512];
            // Never asks for more than is still missing, so later bytes stay in the socket for the
            // next read. For a count of 600 the first recv asks for 512 and, if that is filled,
            // the second for 88.
            const std::size_t want = std::min(sizeof buffer, count - received.bytes.size());
            ssize_t n = recv(fd_, buffer, want, 0);
            if (n > 0) {
                received.bytes.append(buffer, static_cast<std::size_t>(n));
            } else if (n == 0) {
                received.ending = Ending::kClosed;
                break;
            } else if (errno == ECONNRESET) {
                received.ending = Ending::kReset;
                break;
            } else if (errno != EINTR && errno != EAGAIN) {
                Fail("recv");
            }
        }
        return received;
    }

    // One recv of at most `limit` bytes, waiting up to timeout_ms for it.
    std::string ReadSome(std::size_t limit, int timeout_ms = 2000) {
        pollfd readable{fd_, POLLIN, 0};
        if (poll(&readable, 1, timeout_ms) != 1) return "";
        std::string buffer(limit, '\0');
        ssize_t n = recv(fd_, buffer.data(), limit, 0);
        // A timeout, a close and an error all come back as an empty string; use Read where the
        // difference matters.
        buffer.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
        return buffer;
    }

    // Everything until the connection ends, or what came within timeout_ms.
    Received ReadToEnd(int timeout_ms = 2000) {
        // The largest size_t is a count that is never reached, so only the ending or the deadline
        // stops the loop.
        return Read(static_cast<std::size_t>(-1), timeout_ms);
    }

    void Close() {
        if (fd_ >= 0) close(fd_);
        // Makes a second Close, or the destructor after one, harmless; the descriptor number may
        // by then belong to another socket.
        fd_ = -1;
    }
    int fd() const { return fd_; }

  private:
    [[noreturn]] void Fail(const std::string& what) {
        // The text is taken before Close, which may change errno. Closing here matters in the
        // constructor, since a throw there skips the destructor.
        const std::string reason = std::strerror(errno);
        Close();
        throw std::runtime_error(what + ": " + reason);
    }

    int fd_ = -1;
    bool reset_at_connect_ = false;
};

// One request on a fresh connection, and the reply read up to `count` bytes.
inline Received Exchange(const std::string& ip, std::uint16_t port, std::string_view request,
                         std::size_t count, int timeout_ms = 2000) {
    // timeout_ms bounds only the read; connecting has its own default limit.
    TcpClient client(ip, port);
    client.Send(request);
    return client.Read(count, timeout_ms);
}

struct Datagram {
    std::string bytes;
    std::string source_ip;
    std::uint16_t source_port = 0;
};

class UdpClient {
  public:
    UdpClient() {
        fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        int one = 1;
        // Without this option the kernel refuses a send to a broadcast address.
        setsockopt(fd_, SOL_SOCKET, SO_BROADCAST, &one, sizeof one);
        sockaddr_in any{};
        any.sin_family = AF_INET;
        // Port 0 lets the kernel pick a free port, which LocalPort can report before anything is
        // sent.
        bind(fd_, reinterpret_cast<sockaddr*>(&any), sizeof any);
    }
    ~UdpClient() { close(fd_); }
    UdpClient(const UdpClient&) = delete;
    UdpClient& operator=(const UdpClient&) = delete;

    void SendTo(const std::string& ip, std::uint16_t port, std::string_view bytes) {
        sockaddr_in peer = Endpoint(ip, port);
        if (sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&peer),
                   sizeof peer) < 0) {
            throw std::runtime_error(std::string("sendto: ") + std::strerror(errno));
        }
    }

    std::optional<Datagram> Receive(int timeout_ms) {
        pollfd readable{fd_, POLLIN, 0};
        if (poll(&readable, 1, timeout_ms) != 1) return std::nullopt;
        // A longer datagram is cut to 2048 bytes and the rest is lost.
        char buffer[2048];
        sockaddr_in source{};
        socklen_t length = sizeof source;
        ssize_t n =
            recvfrom(fd_, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&source), &length);
        // Zero is not a failure: an empty datagram is returned with its sender, unlike the nullopt
        // of a timeout.
        if (n < 0) return std::nullopt;
        char text[INET_ADDRSTRLEN];
        inet_ntop(AF_INET, &source.sin_addr, text, sizeof text);
        return Datagram{std::string(buffer, static_cast<std::size_t>(n)), text,
                        ntohs(source.sin_port)};
    }

    std::uint16_t LocalPort() const {
        sockaddr_in local{};
        socklen_t length = sizeof local;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&local), &length);
        return ntohs(local.sin_port);
    }

  private:
    int fd_ = -1;
};

// The explicit length is needed because the query starts with zero bytes; as a plain C string it
// would be empty.
inline const std::string kDiscoveryQuery{"\x00\x00\x00\xF6", 4};

}  // namespace simtest
