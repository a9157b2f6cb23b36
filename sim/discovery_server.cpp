/*
 * Answers discovery datagrams by draining the socket on each readiness event. A datagram is
 * journalled, checked, turned into a reply, passed through the fault set for the channel, logged,
 * and answered to its source at once or from a timer. Nothing is kept per client between
 * datagrams.
 */
#include "discovery_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

#include "discovery_protocol.h"
#include "tcp_server.h"

namespace devsim {

DiscoveryServer::~DiscoveryServer() {
    if (fd_ >= 0) {
        loop_.Unwatch(fd_);
        close(fd_);
    }
}

bool DiscoveryServer::Listen(std::uint32_t address, std::uint16_t port, std::string* error) {
    fd_ = OpenBoundSocket(SOCK_DGRAM, address, port, error);
    if (fd_ < 0) return false;
    return loop_.Watch(fd_, EPOLLIN, [this](std::uint32_t) { Receive(); });
}

void DiscoveryServer::Receive() {
    for (;;) {
        char buffer[2048];
        sockaddr_in source{};
        socklen_t length = sizeof source;
        ssize_t count =
            recvfrom(fd_, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&source), &length);
        // Any error ends the pass, normally because the queue is empty; a count of 0 is an empty
        // datagram and is ignored like other non-queries.
        if (count < 0) return;
        std::string_view datagram(buffer, static_cast<std::size_t>(count));
        const std::string peer = FormatIpv4(ntohl(source.sin_addr.s_addr)) + ":" +
                                 std::to_string(ntohs(source.sin_port));
        // Journalled before the check, so ignored datagrams are kept too.
        module_.journal.Append(Channel::kDiscovery, module_.journal.Open(Channel::kDiscovery),
                               datagram);
        if (!IsDiscoveryQuery(datagram)) {
            module_.log.Note(Channel::kDiscovery, peer,
                             "ignored " + std::to_string(count) + "-byte datagram " +
                                 ShowBytes(Channel::kDiscovery, datagram));
            continue;
        }
        SessionOutput output{"query", std::string(datagram), DiscoveryReply(module_.mac), false,
                             ""};
        std::optional<Fault> fault = module_.faults.Take(Channel::kDiscovery, output);
        Delivery delivery = Shape(Channel::kDiscovery, output, fault);
        module_.log.Exchange(Channel::kDiscovery, peer, output, delivery, fault);
        unsigned delay = 0;
        for (const Piece& piece : delivery.pieces) {
            // Each delay counts from the piece before, so gaps of 0, 20 and 20 ms mean sending at
            // 0, 20 and 40 ms.
            delay += piece.delay_ms;
            // Holds its own copies of the address and bytes, because a timer may run it after this
            // call's locals are gone.
            auto send = [fd = fd_, source, bytes = piece.bytes] {
                sendto(fd, bytes.data(), bytes.size(), 0,
                       reinterpret_cast<const sockaddr*>(&source), sizeof source);
            };
            if (delay == 0) {
                send();
            } else {
                loop_.After(delay, send);
            }
        }
    }
}

}  // namespace devsim
