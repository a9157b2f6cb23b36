// Discovery replies for the tests of a scan's listing, without a network:
// datagrams of any length that carry a bench-style hardware address, and
// senders on the bench's subnet 10.77.0.0/24.
#pragma once

#include <cstdint>
#include <vector>

#include "hostnet/scan_listing.h"

namespace scan_replies {

constexpr std::uint32_t kInterface = 0x0A4D0001;  // 10.77.0.1
constexpr std::uint32_t kMask24 = 0xFFFFFF00;

inline std::uint32_t host(std::uint32_t last) { return 0x0A4D0000 | last; }  // 10.77.0.last

inline std::vector<std::uint8_t> reply(std::size_t length, std::uint8_t lastMacByte = 0xAB) {
    std::vector<std::uint8_t> datagram(length, 0xEE);
    const std::uint8_t mac[6] = {0x02, 0x11, 0x22, 0x33, 0x44, lastMacByte};
    for (int i = 0; i < 6 && 24 + i < static_cast<int>(length); ++i) datagram[24 + i] = mac[i];
    return datagram;
}

inline void take(hostnet::ScanListing& listing, const std::vector<std::uint8_t>& datagram,
                 std::uint32_t sender) {
    listing.take(datagram.data(), datagram.size(), sender);
}

}  // namespace scan_replies
