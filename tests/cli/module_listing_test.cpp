// qmnio scan's listing without a network: which datagrams are replies, the
// order of the modules and the shape of each line.
#include "module_listing.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace qmnio {
namespace {

std::vector<std::uint8_t> reply(std::size_t length) {
    std::vector<std::uint8_t> datagram(length, 0xEE);
    const std::uint8_t mac[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0xAB};
    for (int i = 0; i < 6 && 24 + i < static_cast<int>(length); ++i) datagram[24 + i] = mac[i];
    return datagram;
}

TEST(ModuleListing, ReplyOfThirtyBytesGivesTheHardwareAddressOfBytes24To29) {
    const auto datagram = reply(30);
    EXPECT_EQ(replyHardwareAddress(datagram.data(), datagram.size()), "02-11-22-33-44-AB");
}

class NotAReply : public ::testing::TestWithParam<std::size_t> {};

TEST_P(NotAReply, GivesNothing) {
    const auto datagram = reply(GetParam());
    EXPECT_FALSE(replyHardwareAddress(datagram.data(), datagram.size()).has_value());
}

INSTANTIATE_TEST_SUITE_P(Lengths, NotAReply, ::testing::Values(0u, 4u, 29u, 31u, 100u));

TEST(ModuleListing, SortsByAddressNumericallyThenHardwareAddressAndDropsRepeats) {
    const std::vector<FoundModule> listing = sortedListing({
        {"02-11-22-33-44-0A", "10.77.0.100"},
        {"02-11-22-33-44-02", "10.77.0.9"},
        {"02-11-22-33-44-01", "10.77.0.20"},
        {"02-11-22-33-44-00", "10.77.0.20"},
        {"02-11-22-33-44-02", "10.77.0.9"},
    });
    ASSERT_EQ(listing.size(), 4u);
    EXPECT_EQ(listing[0].ip, "10.77.0.9");
    EXPECT_EQ(listing[1].mac, "02-11-22-33-44-00");
    EXPECT_EQ(listing[2].mac, "02-11-22-33-44-01");
    EXPECT_EQ(listing[3].ip, "10.77.0.100");
}

TEST(ModuleListing, LineAndJsonNameBothAddresses) {
    const FoundModule module{"02-11-22-33-44-01", "10.77.0.11"};
    EXPECT_EQ(moduleLine(module), "02-11-22-33-44-01  10.77.0.11");
    EXPECT_EQ(moduleJson(module),
              R"({"command":"scan","ok":true,"mac":"02-11-22-33-44-01","ip":"10.77.0.11"})");
}

} // namespace
} // namespace qmnio
