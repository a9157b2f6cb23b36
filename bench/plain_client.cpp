/*
 * Performs one request/reply exchange over a fresh TCP connection. SteppedExchange is the single
 * code path and its flags switch extra steps on, while PlainExchange runs it with the flags at
 * their defaults. Once the socket exists, success and failure alike run down to the one close at
 * the end, carrying the result in total.
 */
#include "plain_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace qmbench {
namespace {

// The buffer's size is not passed in, so this limit alone keeps recv inside it; raising it means
// enlarging the callers' buffers too.
constexpr int kReplyRoom = 80;
constexpr int kWaitMs = 5000;

// A refused connection also makes poll return 1, since errors are reported unasked. True therefore
// means the attempt has settled, and the send that follows tells whether it worked.
bool WaitConnected(int fd) {
    pollfd p{fd, POLLIN | POLLOUT, 0};
    return poll(&p, 1, kWaitMs) == 1;
}

// Blocking: true once connected. Non-blocking: true once started.
bool Connect(int fd, std::uint32_t address, int port) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<std::uint16_t>(port));
    sa.sin_addr.s_addr = address;
    return connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof(sa)) == 0 || errno == EINPROGRESS;
}

}  // namespace

int SteppedExchange(std::uint32_t address, int port, const char* request, int requestLength,
                    std::uint8_t* reply, int expected, LibrarySteps steps) {
    const int type = SOCK_STREAM | SOCK_CLOEXEC | (steps.boundedConnect ? SOCK_NONBLOCK : 0);
    const int fd = socket(AF_INET, type, 0);
    if (fd < 0) return -1;
    if (steps.socketTimeouts) {
        // 5000 ms splits into 5 s and 0 us. These options have to be set before the connect,
        // because the send timeout bounds that as well.
        const timeval bound{kWaitMs / 1000, (kWaitMs % 1000) * 1000};
        setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &bound, sizeof(bound));
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof(bound));
    }
    int total = -1;
    const auto sendRequest = [&] {
        // A partial send counts as a failure. MSG_NOSIGNAL turns a closed peer into an error
        // return instead of a SIGPIPE that would end the process.
        return send(fd, request, static_cast<size_t>(requestLength), MSG_NOSIGNAL) == requestLength;
    };
    bool sent = Connect(fd, address, port);
    if (steps.boundedConnect && steps.sendFirst) {
        // While the handshake is still running the first send fails at once; only then is the poll
        // paid for and the send repeated.
        sent = sent && (sendRequest() || (WaitConnected(fd) && sendRequest()));
    } else if (steps.boundedConnect) {
        sent = sent && WaitConnected(fd) && sendRequest();
    } else {
        sent = sent && sendRequest();
    }
    if (sent) {
        total = 0;
        bool complete = false;
        while (!complete && total < kReplyRoom) {
            if (steps.boundedReceive || steps.boundedConnect) {
                // A non-blocking socket cannot wait in recv: it needs the poll.
                pollfd p{fd, POLLIN, 0};
                if (poll(&p, 1, kWaitMs) != 1) {
                    total = -1;
                    break;
                }
            }
            const ssize_t n = recv(fd, reply + total, static_cast<size_t>(kReplyRoom - total), 0);
            // Zero means the peer closed before the reply was complete, so the bytes already read
            // are given up and the result is -1.
            if (n <= 0) {
                total = -1;
                break;
            }
            // Searches just the new bytes, so it must run before total moves on. With 7 expected,
            // 4 bytes without a CR loop again, and 3 more complete the reply.
            complete = std::memchr(reply + total, '\r', static_cast<size_t>(n)) != nullptr;
            total += static_cast<int>(n);
            complete = complete || total >= expected;
        }
    }
    if (steps.shutdownFirst) shutdown(fd, SHUT_RDWR);
    close(fd);
    return total;
}

int PlainExchange(std::uint32_t address, int port, const char* request, int requestLength,
                  std::uint8_t* reply, int expected) {
    return SteppedExchange(address, port, request, requestLength, reply, expected, LibrarySteps{});
}

}  // namespace qmbench
