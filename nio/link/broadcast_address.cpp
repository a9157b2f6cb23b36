// Finds the subnet broadcast address of the one usable IPv4 interface.
#include "link/session.h"

namespace qm {

int FindBroadcastAddress(std::uint32_t* broadcast, InterfaceLister lister) {
    platform::InterfaceEntry entries[MAX_INTERFACES];
    int count = 0;
    switch (lister(entries, MAX_INTERFACES, &count)) {
        case platform::ListResult::SocketFailed: return RC_IFLIST_SOCKET_FAILED;
        case platform::ListResult::QueryFailed: return RC_IFLIST_QUERY_FAILED;
        case platform::ListResult::Ok: break;
    }
    if (count > MAX_INTERFACES) count = MAX_INTERFACES;

    int usable = 0;
    std::uint32_t found = 0;
    for (int i = 0; i < count; ++i) {
        const platform::InterfaceEntry& e = entries[i];
        if (e.loopback || e.pointToPoint) continue;
        ++usable;
        // The entry's own broadcast field is not trusted: compute it.
        found = (e.address & e.netmask) | ~e.netmask;
    }
    if (usable == 0) return RC_NO_INTERFACE;
    if (usable > 1) return RC_SEVERAL_INTERFACES;
    *broadcast = found;
    return RC_OK;
}

}  // namespace qm
