// The ARP check's packet reader on arbitrary packets, against the rules it
// keeps: only 28-byte-or-longer Ethernet/IPv4 ARP requests and replies count,
// the claimant is the packet's sender hardware address and never all zeros
// or all ones, a holder sent from the wanted address and a rival probed for it.
#include "hostnet/arp_frame.h"
#include "fuzz_support.h"

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    qmfuzz::Input input(data, size);
    hostnet::Ipv4Bytes wanted;
    for (auto& octet : wanted) octet = input.Byte();
    const std::string packet = input.Rest();
    // An exact heap copy, so that a read past the end is caught.
    std::unique_ptr<std::uint8_t[]> exact(new std::uint8_t[packet.size() + 1]);
    std::memcpy(exact.get(), packet.data(), packet.size());
    const auto claim = hostnet::arpClaimant(exact.get(), packet.size(), wanted);
    if (!claim) return 0;

    const auto* p = exact.get();
    QMFUZZ_CHECK(packet.size() >= hostnet::kArpPacketSize, "claim from a %zu-byte packet",
                 packet.size());
    QMFUZZ_CHECK(p[0] == 0 && p[1] == 1 && p[2] == 8 && p[3] == 0 && p[4] == 6 && p[5] == 4 &&
                     p[6] == 0 && (p[7] == 1 || p[7] == 2),
                 "claim from a packet that is no Ethernet/IPv4 ARP request or reply");
    QMFUZZ_CHECK(std::memcmp(claim->mac.data(), p + 8, 6) == 0, "claimant is not the sender");
    const hostnet::MacBytes zeros{};
    const hostnet::MacBytes ones{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    QMFUZZ_CHECK(claim->mac != zeros && claim->mac != ones, "impossible hardware address claims");
    if (claim->probing) {
        const std::uint8_t unspecified[4] = {0, 0, 0, 0};
        QMFUZZ_CHECK(p[7] == 1 && std::memcmp(p + 14, unspecified, 4) == 0 &&
                         std::memcmp(p + 24, wanted.data(), 4) == 0,
                     "a probe that is no request from 0.0.0.0 for the address");
    } else {
        QMFUZZ_CHECK(std::memcmp(p + 14, wanted.data(), 4) == 0,
                     "a holder not sent from the address");
    }
    return 0;
}
