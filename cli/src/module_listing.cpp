#include "module_listing.h"

#include "json_writer.h"
#include "module/discovery_datagram.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cstdio>
#include <tuple>

namespace qmnio {
namespace {

// Host-order value of a dotted address, for sorting; 0 for anything else
// (the sender address always parses, so this only keeps the order total).
std::uint32_t addressValue(const std::string &dotted) {
    in_addr address{};
    if (inet_pton(AF_INET, dotted.c_str(), &address) != 1) return 0;
    return ntohl(address.s_addr);
}

} // namespace

std::optional<std::string> replyHardwareAddress(const std::uint8_t *datagram, std::size_t length) {
    if (length != QM_DISCOVERY_REPLY_LENGTH) return std::nullopt;
    std::string mac;
    for (int i = 0; i < QM_DISCOVERY_MAC_LENGTH; ++i) {
        char pair[4];
        std::snprintf(pair, sizeof pair, i ? "-%02X" : "%02X",
                      static_cast<unsigned>(datagram[QM_DISCOVERY_REPLY_MAC_OFFSET + i]));
        mac += pair;
    }
    return mac;
}

std::vector<FoundModule> sortedListing(std::vector<FoundModule> modules) {
    const auto key = [](const FoundModule &m) { return std::make_tuple(addressValue(m.ip), m.mac); };
    std::sort(modules.begin(), modules.end(),
              [&](const FoundModule &a, const FoundModule &b) { return key(a) < key(b); });
    modules.erase(std::unique(modules.begin(), modules.end(),
                              [](const FoundModule &a, const FoundModule &b) {
                                  return a.mac == b.mac && a.ip == b.ip;
                              }),
                  modules.end());
    return modules;
}

std::string moduleLine(const FoundModule &module) { return module.mac + "  " + module.ip; }

std::string moduleJson(const FoundModule &module) {
    return JsonObject()
        .add("command", "scan")
        .add("ok", true)
        .add("mac", module.mac)
        .add("ip", module.ip)
        .str();
}

} // namespace qmnio
