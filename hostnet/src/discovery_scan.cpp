#include "hostnet/discovery_scan.h"

#include "qm_discovery_datagram.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace hostnet {
namespace {

using Clock = std::chrono::steady_clock;

constexpr double kLongestWaitSeconds = 60.0;

std::string systemError(const std::string& what) { return what + ": " + std::strerror(errno); }

}  // namespace

std::string scanSubnet(const HostInterface& interface, double waitSeconds, ScanListing& listing,
                       const NewModuleTrace& trace) {
    // A caller's NaN or infinity must not become a wait of days.
    if (!(waitSeconds > 0)) waitSeconds = 0;
    if (!(waitSeconds <= kLongestWaitSeconds)) waitSeconds = kLongestWaitSeconds;

    const FileDescriptor sock(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (sock.get() < 0) return systemError("no datagram socket");
    const int on = 1;
    setsockopt(sock.get(), SOL_SOCKET, SO_BROADCAST, &on, sizeof on);

    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(QM_DISCOVERY_PORT);
    to.sin_addr = in_addr{interface.broadcast};
    const std::uint8_t query[QM_DISCOVERY_QUERY_LENGTH] = {QM_DISCOVERY_QUERY_BYTES};
    if (sendto(sock.get(), query, sizeof query, MSG_NOSIGNAL,
               reinterpret_cast<const sockaddr*>(&to),
               sizeof to) != static_cast<ssize_t>(sizeof query)) {
        return systemError("sending the discovery query to " +
                           dottedAddress(ntohl(interface.broadcast)) + " failed");
    }

    // Replies are collected until the wait is over, however many arrive; each
    // poll waits only for what is left of it. The listing keeps each module
    // once and at most a fixed number of them, so a flood costs time, not memory.
    const Clock::time_point deadline =
        Clock::now() +
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(waitSeconds));
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) break;
        pollfd waiting{sock.get(), POLLIN, 0};
        const int ready = poll(&waiting, 1, static_cast<int>(left.count()) + 1);
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) return systemError("waiting for replies failed");
        if (ready == 0) continue;

        std::uint8_t datagram[1500];
        sockaddr_in from{};
        socklen_t fromLength = sizeof from;
        // MSG_TRUNC reports the real length of a datagram longer than the buffer.
        const ssize_t length =
            recvfrom(sock.get(), datagram, sizeof datagram, MSG_TRUNC | MSG_DONTWAIT,
                     reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (length < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            return systemError("receiving a reply failed");
        }
        const std::uint32_t sender = ntohl(from.sin_addr.s_addr);
        if (listing.take(datagram, static_cast<std::size_t>(length), sender) && trace) {
            trace(dottedAddress(sender),
                  *replyHardwareAddress(datagram, static_cast<std::size_t>(length)));
        }
    }
    return {};
}

}  // namespace hostnet
