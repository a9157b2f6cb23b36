// The list that qmnio scan prints: which datagrams count as discovery
// replies, the order of the modules found, and the line or JSON object of
// each. Pure functions, so that the tests need no network.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qmnio {

struct FoundModule {
    std::string mac; // "02-11-22-33-44-01"
    std::string ip;  // dotted sender address of the reply
};

// The hardware address carried by a discovery reply, as upper-case pairs
// joined by dashes; nothing when the datagram has not the reply's length.
std::optional<std::string> replyHardwareAddress(const std::uint8_t *datagram, std::size_t length);

// Sorted by address (numerically, 10.77.0.9 before 10.77.0.10), then by
// hardware address; a module that answered twice is listed once.
std::vector<FoundModule> sortedListing(std::vector<FoundModule> modules);

// "02-11-22-33-44-01  10.77.0.11"
std::string moduleLine(const FoundModule &module);
// {"command":"scan","ok":true,"mac":"02-11-22-33-44-01","ip":"10.77.0.11"}
std::string moduleJson(const FoundModule &module);

} // namespace qmnio
