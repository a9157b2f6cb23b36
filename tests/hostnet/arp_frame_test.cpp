// The packets of assign's address check: what goes out, and which answers
// count as "someone holds this address".
#include "hostnet/arp_frame.h"

#include <gtest/gtest.h>

#include <vector>

namespace hostnet {
namespace {

// Checks the 28-byte ARP packets built and judged by the address check, without a socket. One test
// compares a built probe byte for byte; the others hand arpClaimant packets made by packetFrom,
// some then altered by changed, cutTo or withTrailer, and compare the answer with the Claim stored
// in the table row. The constants set the roles: kOwn is the asking computer, kHolder the other
// host whose hardware address must come back, kWanted the contested address.
const MacBytes kOwn = {0x02, 0xAA, 0xBB, 0xCC, 0xDD, 0x01};
const MacBytes kHolder = {0x02, 0x11, 0x22, 0x33, 0x44, 0x01};
const Ipv4Bytes kWanted = {10, 77, 0, 11};

TEST(ArpProbe, AsksForTheAddressWithoutGivingOneOfItsOwn) {
    const auto probe = arpProbe(kOwn, kWanted);
    const std::vector<std::uint8_t> expected = {
        0x00, 0x01, 0x08, 0x00, 6,    4,    0x00, 0x01,          // Ethernet, IPv4, request
        0x02, 0xAA, 0xBB, 0xCC, 0xDD, 0x01, 0,    0,    0, 0,    // sender: this computer, 0.0.0.0
        0,    0,    0,    0,    0,    0,    10,   77,   0, 11};  // target: unknown, the address
    EXPECT_EQ(std::vector<std::uint8_t>(probe.begin(), probe.end()), expected);
}

// An ARP packet of `sender`, sent from `from` and asking for `target`.
std::vector<std::uint8_t> packetFrom(const Ipv4Bytes& from, std::uint8_t operation = 2,
                                     const Ipv4Bytes& target = {0, 0, 0, 0},
                                     const MacBytes& sender = kHolder) {
    // Eight fixed bytes, then 6 + 4 for the sender and 6 + 4 for the target, make 28. Only the low
    // operation byte varies: 1 is a request, 2 a reply.
    std::vector<std::uint8_t> packet = {0x00, 0x01, 0x08, 0x00, 6, 4, 0x00, operation};
    packet.insert(packet.end(), sender.begin(), sender.end());
    packet.insert(packet.end(), from.begin(), from.end());
    packet.insert(packet.end(), kOwn.begin(), kOwn.end());
    packet.insert(packet.end(), target.begin(), target.end());
    return packet;
}

enum class Claim { None, Holds, Probes };

struct ClaimCase {
    const char* name;
    std::vector<std::uint8_t> packet;
    Claim claim;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the row's name in place
// of the raw bytes of the struct.
void PrintTo(const ClaimCase& c, std::ostream* os) { *os << c.name; }

class ArpClaimant : public ::testing::TestWithParam<ClaimCase> {};

TEST_P(ArpClaimant, NamesTheHolderOrRivalOnlyForAClaimOfTheAddress) {
    const ClaimCase& c = GetParam();
    const std::optional<ArpClaim> claimant = arpClaimant(c.packet.data(), c.packet.size(), kWanted);
    // The early return keeps the optional from being dereferenced when it is rightly empty.
    if (c.claim == Claim::None) {
        EXPECT_FALSE(claimant.has_value());
        return;
    }
    ASSERT_TRUE(claimant.has_value());
    EXPECT_EQ(claimant->mac, kHolder);
    EXPECT_EQ(claimant->probing, c.claim == Claim::Probes);
}

std::vector<std::uint8_t> changed(std::vector<std::uint8_t> packet, std::size_t at,
                                  std::uint8_t value) {
    packet[at] = value;
    return packet;
}

// 27 bytes is one short of a full packet, so the last target byte must not be read.
std::vector<std::uint8_t> cutTo(std::vector<std::uint8_t> packet, std::size_t size) {
    packet.resize(size);
    return packet;
}

std::vector<std::uint8_t> withTrailer(std::vector<std::uint8_t> packet) {
    packet.insert(packet.end(), 18, 0);  // Ethernet padding to 46 bytes
    return packet;
}

// Neither value can identify a single host, so a packet with one of them as sender names no
// claimant even when its addresses match.
const MacBytes kZeros{};
const MacBytes kOnes{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

INSTANTIATE_TEST_SUITE_P(
    Packets, ArpClaimant,
    ::testing::Values(
        ClaimCase{"reply", packetFrom(kWanted), Claim::Holds},
        ClaimCase{"padded_reply", withTrailer(packetFrom(kWanted)), Claim::Holds},
        ClaimCase{"request_from_the_address", packetFrom(kWanted, 1), Claim::Holds},
        ClaimCase{"reply_for_another_address", packetFrom({10, 77, 0, 12}), Claim::None},
        ClaimCase{"probe_of_another_host_for_the_address", packetFrom({0, 0, 0, 0}, 1, kWanted),
                  Claim::Probes},
        ClaimCase{"probe_of_another_host_for_another_address",
                  packetFrom({0, 0, 0, 0}, 1, {10, 77, 0, 12}), Claim::None},
        ClaimCase{"reply_from_0_0_0_0_for_the_address", packetFrom({0, 0, 0, 0}, 2, kWanted),
                  Claim::None},
        ClaimCase{"holder_with_zero_hardware_address", packetFrom(kWanted, 2, {}, kZeros),
                  Claim::None},
        ClaimCase{"holder_with_broadcast_hardware_address", packetFrom(kWanted, 2, {}, kOnes),
                  Claim::None},
        ClaimCase{"probe_with_zero_hardware_address", packetFrom({0, 0, 0, 0}, 1, kWanted, kZeros),
                  Claim::None},
        ClaimCase{"unknown_operation", packetFrom(kWanted, 3), Claim::None},
        ClaimCase{"not_ethernet", changed(packetFrom(kWanted), 1, 6), Claim::None},
        ClaimCase{"not_ipv4", changed(packetFrom(kWanted), 2, 0x86), Claim::None},
        ClaimCase{"wrong_address_length", changed(packetFrom(kWanted), 5, 16), Claim::None},
        ClaimCase{"cut_short", cutTo(packetFrom(kWanted), 27), Claim::None}));

}  // namespace
}  // namespace hostnet
