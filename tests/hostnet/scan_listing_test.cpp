// The listing of a scan without a network: which datagrams are replies,
// what a flood of them leaves, and the notes on addresses no module can have.
#include "hostnet/scan_listing.h"

#include <gtest/gtest.h>

#include "../support/scan_replies.h"

#include <cstdint>
#include <vector>

namespace hostnet {
namespace {

using namespace scan_replies;

// Feeds made-up datagrams to replyHardwareAddress and to ScanListing and reads back entries,
// counters and notes. A datagram of exactly 30 bytes becomes an entry keyed by sender address and
// hardware address; other lengths only raise the skipped counter. The second argument given to
// reply sets the last byte of the hardware address, which lets the tests make distinct modules at
// one sender or one module at several.
TEST(ScanListing, ReplyOfThirtyBytesGivesTheHardwareAddressOfBytes24To29) {
    const auto datagram = reply(30);
    EXPECT_EQ(replyHardwareAddress(datagram.data(), datagram.size()), "02-11-22-33-44-AB");
}

class NotAReply : public ::testing::TestWithParam<std::size_t> {};

TEST_P(NotAReply, GivesNothingAndIsOnlyCounted) {
    const auto datagram = reply(GetParam());
    EXPECT_FALSE(replyHardwareAddress(datagram.data(), datagram.size()).has_value());
    ScanListing listing(kInterface, kMask24);
    // Three senders, 12 to 14, show that the length and sender kept are those of the first skipped
    // datagram, while the counter goes on to 3.
    for (int i = 0; i < 3; ++i) take(listing, datagram, host(12 + i));
    EXPECT_EQ(listing.listed(), 0u);
    EXPECT_EQ(listing.skipped(), 3u);
    EXPECT_EQ(listing.firstSkippedLength(), GetParam());
    EXPECT_EQ(listing.firstSkippedSender(), host(12));
}

INSTANTIATE_TEST_SUITE_P(Lengths, NotAReply, ::testing::Values(0u, 4u, 29u, 31u, 100u, 1500u));

TEST(ScanListing, SortsByAddressNumericallyThenHardwareAddressAndDropsRepeats) {
    ScanListing listing(kInterface, kMask24);
    take(listing, reply(30, 0x0A), host(100));
    take(listing, reply(30, 0x02), host(9));
    take(listing, reply(30, 0x01), host(20));
    take(listing, reply(30, 0x00), host(20));
    take(listing, reply(30, 0x02), host(9));
    const std::vector<FoundModule> modules = listing.modules();
    ASSERT_EQ(modules.size(), 4u);
    EXPECT_EQ(modules[0].ip, "10.77.0.9");
    EXPECT_EQ(modules[1].mac, "02-11-22-33-44-00");
    EXPECT_EQ(modules[2].mac, "02-11-22-33-44-01");
    EXPECT_EQ(modules[3].ip, "10.77.0.100");
    EXPECT_EQ(listing.leftOut(), 0u);
}

// A sender repeating one reply leaves one entry; one announcing ever new
// hardware addresses fills the listing up to its cap and no further.
TEST(ScanListing, AFloodLeavesABoundedListing) {
    ScanListing listing(kInterface, kMask24, 8);
    const auto same = reply(30);
    for (int i = 0; i < 100000; ++i) take(listing, same, host(11));
    EXPECT_EQ(listing.listed(), 1u);
    EXPECT_EQ(listing.leftOut(), 0u);

    // The cap is 8 and host 11 already takes one place, so 7 of these 20 new pairs fit and 20 - 7
    // = 13 are counted as left out.
    for (int i = 0; i < 20; ++i) take(listing, reply(30, static_cast<std::uint8_t>(i)), host(12));
    EXPECT_EQ(listing.listed(), 8u);
    EXPECT_EQ(listing.leftOut(), 13u);
    EXPECT_EQ(listing.modules().size(), 8u);
    // A module already listed is still a repeat, not a reply left out.
    take(listing, same, host(11));
    EXPECT_EQ(listing.leftOut(), 13u);
}

// 254 is the number of host addresses in a /24, so a full subnet of that size fits with one entry
// per address. The upper bound keeps the memory a flood can take limited.
TEST(ScanListing, TheDefaultCapIsFarAboveARealSubnetAndBounded) {
    EXPECT_GE(kMaxListedModules, 254u);
    EXPECT_LE(kMaxListedModules, 65536u);
    EXPECT_EQ(ScanListing(kInterface, kMask24).cap(), kMaxListedModules);
}

struct NoteCase {
    const char* name;
    std::uint32_t sender;
    std::uint32_t netmask;
    std::vector<std::string> notes;
};

void PrintTo(const NoteCase& c, std::ostream* os) { *os << c.name; }

class AddressNote : public ::testing::TestWithParam<NoteCase> {};

TEST_P(AddressNote, MarksAddressesNoModuleCanHave) {
    ScanListing listing(kInterface, GetParam().netmask);
    take(listing, reply(30), GetParam().sender);
    ASSERT_EQ(listing.modules().size(), 1u);
    EXPECT_EQ(listing.modules()[0].notes, GetParam().notes);
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, AddressNote,
    ::testing::Values(
        NoteCase{"plain", host(11), kMask24, {}},
        NoteCase{"network", host(0), kMask24, {"the subnet's network address"}},
        NoteCase{"broadcast", host(255), kMask24, {"the subnet's broadcast address"}},
        NoteCase{"broadcast_of_a_16", 0x0A4DFFFF, 0xFFFF0000, {"the subnet's broadcast address"}},
        NoteCase{"inside_a_16", 0x0A4D05FF, 0xFFFF0000, {}},
        NoteCase{"outside", 0x0A4E000B, kMask24, {"outside this computer's subnet"}},
        NoteCase{"point_to_point_31", 0x0A4D0000, 0xFFFFFFFE, {}}));

// The mark can come only once a second address is heard, yet the first entry must carry it too;
// the third module shows that an unshared hardware address stays unmarked.
TEST(ScanListing, AHardwareAddressAtTwoAddressesIsMarkedAtBoth) {
    ScanListing listing(kInterface, kMask24);
    take(listing, reply(30, 0x01), host(11));
    take(listing, reply(30, 0x01), host(12));
    take(listing, reply(30, 0x02), host(13));
    const auto modules = listing.modules();
    ASSERT_EQ(modules.size(), 3u);
    const std::vector<std::string> twice = {"hardware address heard at several addresses"};
    EXPECT_EQ(modules[0].notes, twice);
    EXPECT_EQ(modules[1].notes, twice);
    EXPECT_TRUE(modules[2].notes.empty());
}

}  // namespace
}  // namespace hostnet
