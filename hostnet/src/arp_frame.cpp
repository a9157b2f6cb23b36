/*
 * Builds an ARP request for an IPv4 address, and reads a received ARP packet for a station that
 * uses or wants that address. Both sides handle the bare packet, without an Ethernet header,
 * through the same offsets. A packet built by arpProbe has the very form that arpClaimant reports
 * as probing.
 */
#include "hostnet/arp_frame.h"

#include <cstring>

namespace hostnet {
namespace {

constexpr std::uint8_t kHardwareEthernet[2] = {0x00, 0x01};
constexpr std::uint8_t kProtocolIpv4[2] = {0x08, 0x00};
constexpr std::uint8_t kRequest = 1;
constexpr std::uint8_t kReply = 2;

// Offsets in the packet.
constexpr std::size_t kOperation = 7;
constexpr std::size_t kSenderHardware = 8;
constexpr std::size_t kSenderProtocol = 14;
constexpr std::size_t kTargetProtocol = 24;

}  // namespace

std::array<std::uint8_t, kArpPacketSize> arpProbe(const MacBytes& sender, const Ipv4Bytes& target) {
    std::array<std::uint8_t, kArpPacketSize> packet{};
    std::memcpy(&packet[0], kHardwareEthernet, 2);
    std::memcpy(&packet[2], kProtocolIpv4, 2);
    packet[4] = 6;  // hardware address length
    packet[5] = 4;  // protocol address length
    packet[kOperation] = kRequest;
    std::memcpy(&packet[kSenderHardware], sender.data(), 6);
    // Sender protocol address and target hardware address stay zero.
    std::memcpy(&packet[kTargetProtocol], target.data(), 4);
    return packet;
}

std::optional<ArpClaim> arpClaimant(const std::uint8_t* packet, std::size_t size,
                                    const Ipv4Bytes& address) {
    // A longer packet is accepted and its tail ignored, since short Ethernet frames arrive padded.
    if (size < kArpPacketSize) return std::nullopt;
    if (std::memcmp(packet, kHardwareEthernet, 2) != 0 ||
        std::memcmp(packet + 2, kProtocolIpv4, 2) != 0 || packet[4] != 6 || packet[5] != 4 ||
        packet[6] != 0) {
        return std::nullopt;
    }
    const std::uint8_t operation = packet[kOperation];
    if (operation != kRequest && operation != kReply) return std::nullopt;
    ArpClaim claim;
    std::memcpy(claim.mac.data(), packet + kSenderHardware, 6);
    const MacBytes zeros{};
    const MacBytes ones{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    // Neither value can be the hardware address of a single station, so such a packet names no
    // claimant.
    if (claim.mac == zeros || claim.mac == ones) return std::nullopt;
    // A matching sender address counts in a request as well as in a reply.
    if (std::memcmp(packet + kSenderProtocol, address.data(), 4) == 0) return claim;
    const std::uint8_t unspecified[4] = {0, 0, 0, 0};
    if (operation == kRequest && std::memcmp(packet + kSenderProtocol, unspecified, 4) == 0 &&
        std::memcmp(packet + kTargetProtocol, address.data(), 4) == 0) {
        claim.probing = true;
        return claim;
    }
    return std::nullopt;
}

}  // namespace hostnet
