// Where a test, benchmark or fuzz target may send: only inside a network
// namespace of the project's own. The private namespace of
// tests/tools/private_net.sh has loopback and one bridge without ports, and no
// route off those links; the machine's own namespace has a default route.
#pragma once

#include <cstdio>

namespace qmevidence {

// True when the routing table of this network namespace has no default route
// and no route through a gateway, so that nothing sent from here gets past
// the directly attached links.
inline bool OnlyLocalRoutes() {
    std::FILE* routes = std::fopen("/proc/net/route", "r");
    if (routes == nullptr) return false;
    char line[256];
    bool local = std::fgets(line, sizeof(line), routes) != nullptr;  // header
    while (local && std::fgets(line, sizeof(line), routes) != nullptr) {
        char name[64];
        unsigned destination = 0, gateway = 0, flags = 0, mask = 0;
        constexpr unsigned kGatewayFlag = 0x2;
        if (std::sscanf(line, "%63s %x %x %x %*d %*d %*d %x", name, &destination, &gateway, &flags,
                        &mask) != 5) {
            local = false;
        } else if (mask == 0 || gateway != 0 || (flags & kGatewayFlag) != 0) {
            local = false;
        }
    }
    std::fclose(routes);
    return local;
}

}  // namespace qmevidence
