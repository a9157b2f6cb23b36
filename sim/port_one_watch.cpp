/*
 * Watches raw frames on one interface for a TCP packet to port 1 and passes its destination
 * address to a callback. Start opens the packet socket, attaches a kernel filter, binds, and
 * registers Receive with the event loop. Receive drains the socket and lets PortOneTarget decide
 * on each frame. The filter only cuts down wake-ups: PortOneTarget repeats its checks and adds
 * those on lengths and on the address itself, so a change to what is accepted has to be made in
 * both places.
 */
#include "port_one_watch.h"

#include <arpa/inet.h>
#include <linux/filter.h>
#include <linux/if_ether.h>
#include <linux/if_packet.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

namespace devsim {
namespace {

constexpr std::size_t kEthernetHeader = 14;
constexpr std::uint16_t kEtherTypeIpv4 = 0x0800;
constexpr std::uint8_t kProtocolTcp = 6;
constexpr std::uint16_t kTriggerPort = 1;

std::uint8_t At(std::string_view bytes, std::size_t i) {
    return static_cast<std::uint8_t>(bytes[i]);
}
// Reads network byte order into a host value, whatever the alignment of the data. The caller
// checks that i + 1 is inside the view.
std::uint16_t Be16(std::string_view bytes, std::size_t i) {
    return static_cast<std::uint16_t>(At(bytes, i) << 8 | At(bytes, i + 1));
}
std::uint32_t Be32(std::string_view bytes, std::size_t i) {
    return std::uint32_t{Be16(bytes, i)} << 16 | Be16(bytes, i + 2);
}

// Lets through only what PortOneTarget can accept: frames to `mac` carrying
// an IPv4 TCP packet (first fragment) to port 1. Everything else the module
// sends and receives stays in the kernel, instead of waking the simulator
// for each of its segments.
bool AttachPortOneFilter(int fd, const MacAddress& mac, std::string* error) {
    // BPF loads turn packet bytes into host-order numbers, so the address is put together with its
    // first byte highest. For 00-20-4A-84-FE-4C, mac_high is 0x00204A84 and mac_low is 0xFE4C.
    const std::uint32_t mac_high = std::uint32_t{mac[0]} << 24 | std::uint32_t{mac[1]} << 16 |
                                   std::uint32_t{mac[2]} << 8 | mac[3];
    const std::uint32_t mac_low = std::uint32_t{mac[4]} << 8 | mac[5];
    // The last two numbers of a jump say how many instructions to skip when the test is true or
    // false. Each rejecting jump must land on the final "return 0": the first test is instruction
    // 1, and skipping 12 leads to instruction 14. Adding or removing an instruction shifts these
    // distances. The fragment test is the reverse of the others: a non-zero offset, the true case,
    // is rejected.
    sock_filter code[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, 0),  // destination MAC, bytes 0-3
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, mac_high, 0, 12),
        BPF_STMT(BPF_LD | BPF_H | BPF_ABS, 4),  // bytes 4-5
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, mac_low, 0, 10),
        BPF_STMT(BPF_LD | BPF_H | BPF_ABS, 12),  // EtherType
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kEtherTypeIpv4, 0, 8),
        BPF_STMT(BPF_LD | BPF_B | BPF_ABS, kEthernetHeader + 9),  // IP protocol
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kProtocolTcp, 0, 6),
        BPF_STMT(BPF_LD | BPF_H | BPF_ABS, kEthernetHeader + 6),  // fragment offset
        BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, 0x1FFF, 4, 0),
        BPF_STMT(BPF_LDX | BPF_B | BPF_MSH, kEthernetHeader),     // IP header length
        BPF_STMT(BPF_LD | BPF_H | BPF_IND, kEthernetHeader + 2),  // TCP destination port
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kTriggerPort, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, 0xFFFF),
        BPF_STMT(BPF_RET | BPF_K, 0),
    };
    sock_fprog program{static_cast<unsigned short>(sizeof code / sizeof code[0]), code};
    if (setsockopt(fd, SOL_SOCKET, SO_ATTACH_FILTER, &program, sizeof program) != 0) {
        *error = std::string("packet socket filter: ") + std::strerror(errno);
        return false;
    }
    return true;
}

}  // namespace

// The checks run from the outer header inwards, each making sure of what the next one reads.
// Addresses are in host byte order here, both own_address and the result.
std::optional<std::uint32_t> PortOneTarget(std::string_view frame, const MacAddress& own_mac,
                                           std::optional<std::uint32_t> own_address) {
    // 14 bytes of Ethernet and the 20 of the shortest IPv4 header, so the fixed fields can be read
    // from here on.
    if (frame.size() < kEthernetHeader + 20) return std::nullopt;
    if (std::memcmp(frame.data(), own_mac.data(), own_mac.size()) != 0) return std::nullopt;
    if (Be16(frame, 12) != kEtherTypeIpv4) return std::nullopt;
    std::string_view ip = frame.substr(kEthernetHeader);
    // The low four bits count 32-bit words: 5 means 20 bytes, 15 means 60. Four bytes more are
    // required below because the TCP ports follow the header, the destination port at offset 2.
    const std::size_t header_length = (At(ip, 0) & 0x0F) * 4u;
    if ((At(ip, 0) >> 4) != 4 || header_length < 20 || ip.size() < header_length + 4)
        return std::nullopt;
    if (At(ip, 9) != kProtocolTcp) return std::nullopt;
    if ((Be16(ip, 6) & 0x1FFF) != 0) return std::nullopt;  // a later fragment has no TCP header
    const std::uint32_t destination = Be32(ip, 16);
    if (Be16(ip, header_length + 2) != kTriggerPort) return std::nullopt;
    const std::uint8_t first = destination >> 24;
    if (destination == 0 || destination == 0xFFFFFFFF || first == 127 || first >= 224)
        return std::nullopt;
    if (own_address && destination == *own_address) return std::nullopt;
    return destination;
}

// The loop must forget the descriptor before it is closed, as the system may hand the same number
// to the next file opened.
PortOneWatch::~PortOneWatch() {
    if (fd_ >= 0) {
        loop_.Unwatch(fd_);
        close(fd_);
    }
}

bool PortOneWatch::Start(int interface_index, std::string* error) {
    // Protocol 0 until the filter is in place: the socket takes nothing before.
    fd_ = socket(AF_PACKET, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd_ < 0) {
        *error = std::string("packet socket: ") + std::strerror(errno);
        return false;
    }
    if (!AttachPortOneFilter(fd_, mac_, error)) return false;
    sockaddr_ll local{};
    local.sll_family = AF_PACKET;
    // Binding with a protocol is what starts delivery, so this has to come after the filter is
    // attached.
    local.sll_protocol = htons(ETH_P_IP);
    local.sll_ifindex = interface_index;
    if (bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        *error = std::string("packet socket bind: ") + std::strerror(errno);
        return false;
    }
    return loop_.Watch(fd_, EPOLLIN, [this](std::uint32_t) { Receive(); });
}

void PortOneWatch::Receive() {
    // The socket is non-blocking, so the loop ends when recvfrom finds the queue empty. A frame
    // longer than the buffer is cut, which does no harm: the headers that are looked at end within
    // 78 bytes.
    for (;;) {
        char frame[2048];
        sockaddr_ll from{};
        socklen_t length = sizeof from;
        ssize_t count =
            recvfrom(fd_, frame, sizeof frame, 0, reinterpret_cast<sockaddr*>(&from), &length);
        if (count < 0) return;
        if (from.sll_pkttype == PACKET_OUTGOING) continue;  // the module's own packets
        // The current address is asked for again with each frame. Once take_ has changed it, a
        // repeat of the same packet is for the module's own address and is ignored.
        if (auto target =
                PortOneTarget({frame, static_cast<std::size_t>(count)}, mac_, current_())) {
            take_(*target);
        }
    }
}

}  // namespace devsim
