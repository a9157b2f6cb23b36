#include "discovery_protocol.h"

namespace devsim {

bool IsDiscoveryQuery(std::string_view datagram) {
    return datagram == std::string_view("\x00\x00\x00\xF6", 4);
}

std::string DiscoveryReply(const MacAddress& mac) {
    std::string reply(kDiscoveryReplyLength, '\0');
    // Module data: a reply code and a fixed name; clients do not read them.
    reply[3] = static_cast<char>(0xF7);
    const std::string_view name = "QM-DEVSIM";
    reply.replace(4, name.size(), name);
    for (std::size_t i = 0; i < mac.size(); ++i) {
        reply[kDiscoveryMacOffset + i] = static_cast<char>(mac[i]);
    }
    return reply;
}

}  // namespace devsim
