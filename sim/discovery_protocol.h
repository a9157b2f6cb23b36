// The discovery datagrams (UDP 30718) from the module's side.
#pragma once

#include <string>
#include <string_view>

#include "text_codec.h"

namespace devsim {

constexpr std::size_t kDiscoveryReplyLength = 30;
constexpr std::size_t kDiscoveryMacOffset = 24;

// True for exactly the 4-byte query 00 00 00 F6; everything else is ignored.
bool IsDiscoveryQuery(std::string_view datagram);

// 30 bytes: fixed module data in bytes 0-23, the hardware address in 24-29.
std::string DiscoveryReply(const MacAddress& mac);

}  // namespace devsim
