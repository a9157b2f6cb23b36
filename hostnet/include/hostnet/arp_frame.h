// The ARP packets of an assignment's address check: the probe that asks who holds
// an address, and the reading of the packets that come back. Pure byte work,
// so that it can be checked without a network.
#pragma once

#include "hostnet/address_text.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace hostnet {

constexpr std::size_t kArpPacketSize = 28;  // Ethernet and IPv4 ARP, without the link header

// An ARP request for target in the style of duplicate address detection: the
// sender protocol address is 0.0.0.0, so that no receiver adds this computer
// to its address table, while the holder of target answers all the same.
std::array<std::uint8_t, kArpPacketSize> arpProbe(const MacBytes& sender, const Ipv4Bytes& target);

// Someone on the link who holds or wants an address.
struct ArpClaim {
    MacBytes mac;
    // False: it holds the address (an ARP reply or request sent from it).
    // True: another host probes for the same address right now (a request
    // from 0.0.0.0 asking for it), so two assignments race for it.
    bool probing = false;
};

// Who claims address in packet. Nothing for every other packet: other
// protocols or lengths, requests about other addresses, and senders whose
// hardware address is all zeros or all ones, which no host has.
std::optional<ArpClaim> arpClaimant(const std::uint8_t* packet, std::size_t size,
                                    const Ipv4Bytes& address);

}  // namespace hostnet
