// Finding a module by its hardware address: one query to the subnet
// broadcast address, replies read one at a time until one matches.
#pragma once

#include <cstdint>

#include "link/link.h"
#include "qm_discovery_datagram.h"

namespace qm {

// The UDP port that every module answers the discovery query on.
constexpr int DISCOVERY_PORT = QM_DISCOVERY_PORT;

int SendDiscoveryQuery(Link& link, std::uint32_t broadcast);
// 0 with matched set for a 30-byte reply; the sender's dotted text in sender
// (16 bytes). On a timeout the socket is closed here and -504 returned.
int ReceiveDiscoveryReply(Link& link, const std::uint8_t* wanted, char* sender,
                          std::uint8_t* matched);

// The whole search: the query to broadcast, then replies until one carries
// the wanted hardware address; its sender's dotted text goes to sender (16
// bytes). RC_DEVICE_NOT_FOUND when no reply matched in time. The datagram
// socket is closed on every path.
int FindModuleAddress(Link& link, std::uint32_t broadcast, const std::uint8_t* wanted,
                      char* sender);

}  // namespace qm
