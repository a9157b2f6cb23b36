#include "hostnet/address_probe.h"

#include "hostnet/arp_frame.h"
#include "hostnet/host_interface.h"

#include <arpa/inet.h>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace hostnet {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr int kProbeCount = 3;
constexpr milliseconds kProbeSpacing{250};
constexpr milliseconds kListenTime{1000};  // from the first probe

ProbeResult failed(const std::string& problem, bool needsRights = false) {
    ProbeResult result;
    result.outcome = ProbeResult::Outcome::Failed;
    result.problem = problem;
    result.needsRights = needsRights;
    return result;
}

// what, with the system's words for the current errno.
std::string systemError(const std::string& what) { return what + ": " + std::strerror(errno); }

// The last call failed for want of the right to use raw packets.
bool lackedRights(int error) { return error == EPERM || error == EACCES; }

// The interface the library opens on (QM_NIO_INTERFACE's choice included).
// Sets ownAddress when ip is one of this computer's own addresses.
bool findInterface(std::uint32_t ip, HostInterface& found, bool& ownAddress, std::string& problem) {
    const InterfaceSurvey survey = surveyInterfaces(ip);
    if (!survey.listed) {
        problem = systemError("cannot list the network interfaces");
        return false;
    }
    ownAddress = survey.ownAddress;
    if (survey.usable != 1) {
        problem = surveyProblem(survey, "the check");
        return false;
    }
    found = survey.found;
    return true;
}

// One packet from the socket, or -1 when none is waiting or it came with a
// VLAN tag: an answer on another VLAN says nothing about this link. Where
// the kernel keeps a stripped tag it hands it over as auxiliary data, so it
// is asked for; where it drops the tag, it marks the frame as for another
// host (see the caller).
ssize_t receiveUntagged(int socketFd, std::uint8_t* packet, std::size_t size, sockaddr_ll& from) {
    iovec data{packet, size};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(tpacket_auxdata))];
    msghdr message{};
    message.msg_name = &from;
    message.msg_namelen = sizeof from;
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    const ssize_t received = recvmsg(socketFd, &message, MSG_DONTWAIT);
    if (received < 0) return -1;
    for (cmsghdr* entry = CMSG_FIRSTHDR(&message); entry; entry = CMSG_NXTHDR(&message, entry)) {
        if (entry->cmsg_level != SOL_PACKET || entry->cmsg_type != PACKET_AUXDATA) continue;
        tpacket_auxdata aux;
        std::memcpy(&aux, CMSG_DATA(entry), sizeof aux);
        if ((aux.tp_status & TP_STATUS_VLAN_VALID) || aux.tp_vlan_tci != 0) return -1;
    }
    return received;
}

Ipv4Bytes bytesOf(std::uint32_t networkOrder) {
    Ipv4Bytes bytes;
    std::memcpy(bytes.data(), &networkOrder, 4);
    return bytes;
}

}  // namespace

ProbeResult probeAddress(const std::string& ip, const std::string& deviceMac) {
    in_addr target{};
    if (inet_pton(AF_INET, ip.c_str(), &target) != 1)
        return failed("'" + ip + "' is no IPv4 address");
    const std::optional<MacBytes> device = parseMac(deviceMac);
    if (!device) return failed("'" + deviceMac + "' is no hardware address");

    HostInterface interface;
    bool ownAddress = false;
    std::string problem;
    if (!findInterface(target.s_addr, interface, ownAddress, problem)) return failed(problem);
    ProbeResult result;
    result.interface = interface.name;
    if (ownAddress) {
        result.outcome = ProbeResult::Outcome::InUse;
        result.holder = "this computer";
        return result;
    }
    // The library's own subnet rule: a 1 bit only where the broadcast
    // address has one. Elsewhere it refuses the address without sending.
    if ((target.s_addr & interface.broadcast) != target.s_addr) {
        result.outcome = ProbeResult::Outcome::OutsideSubnet;
        return result;
    }

    const FileDescriptor packetSocket(
        socket(AF_PACKET, SOCK_DGRAM | SOCK_CLOEXEC, htons(ETH_P_ARP)));
    if (packetSocket.get() < 0) {
        const bool rights = lackedRights(errno);
        return failed(systemError("cannot open a raw socket for the ARP probe"), rights);
    }
    ifreq request{};
    std::strncpy(request.ifr_name, interface.name.c_str(), IFNAMSIZ - 1);
    if (ioctl(packetSocket.get(), SIOCGIFINDEX, &request) != 0) {
        return failed(systemError("cannot find interface " + interface.name));
    }
    const int index = request.ifr_ifindex;
    if (ioctl(packetSocket.get(), SIOCGIFHWADDR, &request) != 0) {
        return failed(systemError("cannot read the hardware address of " + interface.name));
    }
    MacBytes own;
    std::memcpy(own.data(), request.ifr_hwaddr.sa_data, 6);

    sockaddr_ll link{};
    link.sll_family = AF_PACKET;
    link.sll_protocol = htons(ETH_P_ARP);
    link.sll_ifindex = index;
    if (bind(packetSocket.get(), reinterpret_cast<const sockaddr*>(&link), sizeof link) != 0) {
        return failed(systemError("cannot listen on " + interface.name));
    }
    const int on = 1;
    if (setsockopt(packetSocket.get(), SOL_PACKET, PACKET_AUXDATA, &on, sizeof on) != 0) {
        return failed(
            systemError("cannot ask for the VLAN tags of ARP answers on " + interface.name));
    }
    sockaddr_ll broadcast = link;
    broadcast.sll_halen = 6;
    std::memset(broadcast.sll_addr, 0xFF, 6);

    const Ipv4Bytes address = bytesOf(target.s_addr);
    const auto probe = arpProbe(own, address);
    const auto start = Clock::now();
    const auto deadline = start + kListenTime;
    int sent = 0;
    for (;;) {
        const auto now = Clock::now();
        if (now >= deadline) break;
        if (sent < kProbeCount && now >= start + sent * kProbeSpacing) {
            if (sendto(packetSocket.get(), probe.data(), probe.size(), 0,
                       reinterpret_cast<const sockaddr*>(&broadcast), sizeof broadcast) < 0) {
                const bool rights = lackedRights(errno);
                return failed(systemError("cannot send the ARP probe on " + interface.name),
                              rights);
            }
            ++sent;
            continue;
        }
        const auto wakeAt =
            sent < kProbeCount ? std::min(deadline, start + sent * kProbeSpacing) : deadline;
        const int waitMs =
            static_cast<int>(std::chrono::duration_cast<milliseconds>(wakeAt - now).count()) + 1;
        pollfd entry{packetSocket.get(), POLLIN, 0};
        const int ready = poll(&entry, 1, waitMs);
        if (ready < 0 && errno != EINTR)
            return failed(systemError("waiting for ARP answers failed"));
        if (ready <= 0) continue;

        std::uint8_t packet[128];
        sockaddr_ll from{};
        const ssize_t size = receiveUntagged(packetSocket.get(), packet, sizeof packet, from);
        if (size < 0) continue;
        // Our own probes, and frames the kernel marks as for another host:
        // that includes an answer tagged for a VLAN this computer is not on,
        // whose tag it has already taken off.
        if (from.sll_pkttype == PACKET_OUTGOING || from.sll_pkttype == PACKET_OTHERHOST) continue;
        const std::optional<ArpClaim> claimant =
            arpClaimant(packet, static_cast<std::size_t>(size), address);
        // The device may hold the address already: its own answer is no conflict.
        if (!claimant || claimant->mac == *device || claimant->mac == own) continue;
        result.outcome = ProbeResult::Outcome::InUse;
        result.holder = macText(claimant->mac);
        if (claimant->probing) result.holder += " (probing for it at the same time)";
        return result;
    }
    result.outcome = ProbeResult::Outcome::Free;
    return result;
}

}  // namespace hostnet
