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
#include <sstream>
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

// The interface Qm_Open has just accepted, chosen by the same rule; its
// broadcast address is computed from address and netmask the same way.
std::optional<HostInterface> libraryInterface() {
    const InterfaceSurvey survey = surveyInterfaces();
    if (!survey.listed || survey.usable != 1) return std::nullopt;
    return survey.found;
}

std::string secondsText(double seconds) {
    std::ostringstream text;
    text << seconds;
    return text.str();
}


int fail(Console &console, const std::string &what) {
    console.err << "qmnio: scan: " << what << '\n' << std::flush;
    return EXIT_COMMUNICATION;
}

} // namespace

int runScan(const Request &request, Console &console) {
    const std::optional<HostInterface> interface = libraryInterface();
    if (!interface) return fail(console, "could not find the broadcast address of this computer's subnet");

    const FileDescriptor sock(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (sock.get() < 0) return fail(console, std::string("no datagram socket: ") + std::strerror(errno));
    const int on = 1;
    setsockopt(sock.get(), SOL_SOCKET, SO_BROADCAST, &on, sizeof on);

    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(QM_DISCOVERY_PORT);
    to.sin_addr = in_addr{interface->broadcast};
    const std::uint8_t query[QM_DISCOVERY_QUERY_LENGTH] = {QM_DISCOVERY_QUERY_BYTES};
    if (request.verbose) {
        console.err << "qmnio: discovery query to " << dotted(to.sin_addr) << ':' << QM_DISCOVERY_PORT
                    << ", waiting " << request.waitSeconds << " s for replies\n" << std::flush;
    }
    if (sendto(sock.get(), query, sizeof query, MSG_NOSIGNAL, reinterpret_cast<const sockaddr *>(&to),
               sizeof to) != static_cast<ssize_t>(sizeof query)) {
        return fail(console, "sending the discovery query to " + dotted(to.sin_addr) +
                                 " failed: " + std::strerror(errno));
    }

    // Replies are collected until the wait is over, however many arrive; each
    // poll waits only for what is left of it. The listing keeps each module
    // once and at most a fixed number of them, so a flood costs time, not memory.
    ScanListing listing(ntohl(interface->address), ntohl(interface->netmask));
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
        const std::size_t before = listing.listed();
        listing.take(datagram, static_cast<std::size_t>(length), ntohl(from.sin_addr.s_addr));
        if (request.verbose && listing.listed() > before) {
            console.err << "qmnio: reply from " << dotted(from.sin_addr) << ": "
                        << *replyHardwareAddress(datagram, static_cast<std::size_t>(length)) << '\n'
                        << std::flush;
        }
    }

    const std::string waitText = secondsText(request.waitSeconds);
    if (request.json) {
        console.out << scanJson(listing, waitText) << '\n';
    } else {
        for (const FoundModule &module : listing.modules()) console.out << moduleLine(module) << '\n';
        for (const std::string &note : scanNotes(listing, waitText)) console.err << note << '\n';
    }
    console.out << std::flush;
    console.err << std::flush;
    if (listing.listed() == 0) return EXIT_NOT_FOUND;
    return EXIT_OK;
}

} // namespace qmnio
