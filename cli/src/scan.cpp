#include "scan.h"

#include "exit_codes.h"
#include "host_interface.h"
#include "module/discovery_datagram.h"
#include "module_listing.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <net/if.h>
#include <netinet/in.h>
#include <optional>
#include <ostream>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace qmnio {
namespace {

using Clock = std::chrono::steady_clock;

std::string dotted(in_addr address) {
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &address, text, sizeof text);
    return text;
}

// The subnet broadcast address of the interface Qm_Open has just accepted,
// chosen by the same rule and computed from address and netmask the same way.
std::optional<in_addr> subnetBroadcast() {
    const InterfaceSurvey survey = surveyInterfaces();
    if (!survey.listed || survey.usable != 1) return std::nullopt;
    return in_addr{survey.found.broadcast};
}


int fail(Console &console, const std::string &what) {
    console.err << "qmnio: scan: " << what << '\n' << std::flush;
    return EXIT_COMMUNICATION;
}

} // namespace

int runScan(const Request &request, Console &console) {
    const std::optional<in_addr> broadcast = subnetBroadcast();
    if (!broadcast) return fail(console, "could not find the broadcast address of this computer's subnet");

    const FileDescriptor sock(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (sock.get() < 0) return fail(console, std::string("no datagram socket: ") + std::strerror(errno));
    const int on = 1;
    setsockopt(sock.get(), SOL_SOCKET, SO_BROADCAST, &on, sizeof on);

    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(QM_DISCOVERY_PORT);
    to.sin_addr = *broadcast;
    const std::uint8_t query[QM_DISCOVERY_QUERY_LENGTH] = {QM_DISCOVERY_QUERY_BYTES};
    if (request.verbose) {
        console.err << "qmnio: discovery query to " << dotted(*broadcast) << ':' << QM_DISCOVERY_PORT
                    << ", waiting " << request.waitSeconds << " s for replies\n" << std::flush;
    }
    if (sendto(sock.get(), query, sizeof query, MSG_NOSIGNAL, reinterpret_cast<const sockaddr *>(&to),
               sizeof to) != static_cast<ssize_t>(sizeof query)) {
        return fail(console, "sending the discovery query to " + dotted(*broadcast) +
                                 " failed: " + std::strerror(errno));
    }

    // Replies are collected until the wait is over, however many arrive; each
    // poll waits only for what is left of it.
    std::vector<FoundModule> found;
    const Clock::time_point deadline =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(
                           std::chrono::duration<double>(request.waitSeconds));
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) break;
        pollfd waiting{sock.get(), POLLIN, 0};
        const int ready = poll(&waiting, 1, static_cast<int>(left.count()) + 1);
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) return fail(console, std::string("waiting for replies failed: ") + std::strerror(errno));
        if (ready == 0) continue;

        std::uint8_t datagram[1500];
        sockaddr_in from{};
        socklen_t fromLength = sizeof from;
        // MSG_TRUNC reports the real length of a datagram longer than the buffer.
        const ssize_t length = recvfrom(sock.get(), datagram, sizeof datagram, MSG_TRUNC,
                                        reinterpret_cast<sockaddr *>(&from), &fromLength);
        if (length < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            return fail(console, std::string("receiving a reply failed: ") + std::strerror(errno));
        }
        const std::string sender = dotted(from.sin_addr);
        const std::optional<std::string> mac =
            replyHardwareAddress(datagram, static_cast<std::size_t>(length));
        if (!mac) {
            // One module that answers wrongly must not hide the others.
            console.err << "qmnio: scan: skipped a " << length << "-byte datagram from " << sender
                        << " (a reply has " << QM_DISCOVERY_REPLY_LENGTH << " bytes)\n" << std::flush;
            continue;
        }
        if (request.verbose) console.err << "qmnio: reply from " << sender << ": " << *mac << '\n' << std::flush;
        found.push_back({*mac, sender});
    }

    const std::vector<FoundModule> listing = sortedListing(std::move(found));
    for (const FoundModule &module : listing) {
        console.out << (request.json ? moduleJson(module) : moduleLine(module)) << '\n';
    }
    console.out << std::flush;
    if (listing.empty()) {
        console.err << "qmnio: scan: no module answered within " << request.waitSeconds << " s\n"
                    << std::flush;
        return EXIT_NOT_FOUND;
    }
    return EXIT_OK;
}

} // namespace qmnio
