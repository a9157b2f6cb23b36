// The packets of assign's address check: what goes out, and which answers
// count as "someone holds this address".
#include "arp_frame.h"

#include <gtest/gtest.h>

#include <vector>

namespace qmnio {
namespace {

// Checks, on byte arrays alone, the ARP packet that is sent and the reading of the packets that
// come back. The claim cases start from a packet that packetFrom builds for kHolder; changed,
// cutTo and withTrailer then return an altered copy, so that a refused packet stays close to an
// accepted one. The last test converts hardware addresses between text and bytes.
const MacBytes kOwn = {0x02, 0xAA, 0xBB, 0xCC, 0xDD, 0x01};
const MacBytes kHolder = {0x02, 0x11, 0x22, 0x33, 0x44, 0x01};
const Ipv4Bytes kWanted = {10, 77, 0, 11};

TEST(ArpProbe, AsksForTheAddressWithoutGivingOneOfItsOwn) {
    const auto probe = arpProbe(kOwn, kWanted);
    const std::vector<std::uint8_t> expected = {
        0x00, 0x01, 0x08, 0x00, 6, 4, 0x00, 0x01,      // Ethernet, IPv4, request
        0x02, 0xAA, 0xBB, 0xCC, 0xDD, 0x01, 0, 0, 0, 0, // sender: this computer, 0.0.0.0
        0, 0, 0, 0, 0, 0, 10, 77, 0, 11};              // target: unknown, the address
    EXPECT_EQ(std::vector<std::uint8_t>(probe.begin(), probe.end()), expected);
}

// A reply (or request) of holder, sent from `from`, with the given header.
std::vector<std::uint8_t> packetFrom(const Ipv4Bytes &from, std::uint8_t operation = 2) {
    // The operation goes into the low byte of the field at offsets 6 and 7. The sender's hardware
    // address then starts at 8, its IP at 14, the target's at 18 and 24, which makes 28 bytes.
    std::vector<std::uint8_t> packet = {0x00, 0x01, 0x08, 0x00, 6, 4, 0x00, operation};
    packet.insert(packet.end(), kHolder.begin(), kHolder.end());
    packet.insert(packet.end(), from.begin(), from.end());
    packet.insert(packet.end(), kOwn.begin(), kOwn.end());
    packet.insert(packet.end(), {0, 0, 0, 0});
    return packet;
}

struct ClaimCase {
    const char *name;
    std::vector<std::uint8_t> packet;
    bool claims;
};

void PrintTo(const ClaimCase &c, std::ostream *os) { *os << c.name; }

class ArpClaimant : public ::testing::TestWithParam<ClaimCase> {};

TEST_P(ArpClaimant, NamesTheHolderOnlyForAClaimOfTheAddress) {
    const ClaimCase &c = GetParam();
    const std::optional<MacBytes> claimant = arpClaimant(c.packet.data(), c.packet.size(), kWanted);
    if (c.claims) {
        ASSERT_TRUE(claimant.has_value());
        EXPECT_EQ(*claimant, kHolder);
    } else {
        EXPECT_FALSE(claimant.has_value());
    }
}

// Works on its own copy; at must lie inside the packet, since the index is not checked.
std::vector<std::uint8_t> changed(std::vector<std::uint8_t> packet, std::size_t at, std::uint8_t value) {
    packet[at] = value;
    return packet;
}

std::vector<std::uint8_t> cutTo(std::vector<std::uint8_t> packet, std::size_t size) {
    packet.resize(size);
    return packet;
}

std::vector<std::uint8_t> withTrailer(std::vector<std::uint8_t> packet) {
    packet.insert(packet.end(), 18, 0); // Ethernet padding to 46 bytes
    return packet;
}

// The changed offsets are the low byte of the hardware type (1), the high byte of the protocol (2)
// and the IP address length (5). 27 bytes is one short of a whole packet.
INSTANTIATE_TEST_SUITE_P(
    Packets, ArpClaimant,
    ::testing::Values(
        ClaimCase{"reply", packetFrom(kWanted), true},
        ClaimCase{"padded_reply", withTrailer(packetFrom(kWanted)), true},
        ClaimCase{"request_from_the_address", packetFrom(kWanted, 1), true},
        ClaimCase{"reply_for_another_address", packetFrom({10, 77, 0, 12}), false},
        ClaimCase{"probe_of_another_host", packetFrom({0, 0, 0, 0}, 1), false},
        ClaimCase{"unknown_operation", packetFrom(kWanted, 3), false},
        ClaimCase{"not_ethernet", changed(packetFrom(kWanted), 1, 6), false},
        ClaimCase{"not_ipv4", changed(packetFrom(kWanted), 2, 0x86), false},
        ClaimCase{"wrong_address_length", changed(packetFrom(kWanted), 5, 16), false},
        ClaimCase{"cut_short", cutTo(packetFrom(kWanted), 27), false}));

TEST(MacText, ReadsBothSeparatorsAndWritesDashes) {
    EXPECT_EQ(macFromText("02-11-22-33-44-01"), kHolder);
    EXPECT_EQ(macFromText("02:11:22:33:44:01"), kHolder);
    EXPECT_EQ(macToText({0x00, 0x20, 0x4A, 0x84, 0xFE, 0x4C}), "00-20-4A-84-FE-4C");
    EXPECT_FALSE(macFromText("02-11-22-33-44").has_value());
    EXPECT_FALSE(macFromText("02-11-22-33-44-0G").has_value());
    EXPECT_FALSE(macFromText("02-11-22-33-44.01").has_value());
}

} // namespace
} // namespace qmnio
