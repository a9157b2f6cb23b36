// The IPv4 interface list through SIOCGIFCONF and the per-interface flag and
// netmask queries (Linux ioctls; fixed buffers, no heap).
#include "link/platform.h"

#include <net/if.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <cstring>

namespace qm::platform {
namespace {

// Asks the kernel for its interface records in one call, then queries flags and netmask for each
// IPv4 record before storing the finished entry in the caller's array. A failing query abandons
// the whole listing, so entries and count are meaningful only together with Ok. One socket serves
// the queries and is closed on each path after it was opened.
constexpr int kMaxListed = 32;  // room beyond the 20 that are examined

}  // namespace

ListResult ListIpv4Interfaces(InterfaceEntry* entries, int capacity, int* count) {
    *count = 0;
    const int query = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (query < 0) return ListResult::SocketFailed;

    ifreq requests[kMaxListed];
    ifconf conf{};
    conf.ifc_len = sizeof(requests);
    conf.ifc_req = requests;
    if (ioctl(query, SIOCGIFCONF, &conf) < 0) {
        close(query);
        return ListResult::QueryFailed;
    }
    // The kernel has replaced ifc_len with the number of bytes it filled in: with 40-byte records,
    // 80 bytes mean two.
    const int listed = conf.ifc_len / static_cast<int>(sizeof(ifreq));
    for (int i = 0; i < listed && *count < capacity; ++i) {
        ifreq request = requests[i];
        if (request.ifr_addr.sa_family != AF_INET) continue;
        InterfaceEntry entry;
        static_assert(sizeof(entry.name) > IFNAMSIZ, "an interface name fits with its NUL");
        std::memcpy(entry.name, request.ifr_name, IFNAMSIZ);
        entry.name[IFNAMSIZ] = '\0';
        entry.address = reinterpret_cast<sockaddr_in*>(&request.ifr_addr)->sin_addr.s_addr;
        if (ioctl(query, SIOCGIFFLAGS, &request) < 0) {
            close(query);
            return ListResult::QueryFailed;
        }
        entry.loopback = (request.ifr_flags & IFF_LOOPBACK) != 0;
        entry.pointToPoint = (request.ifr_flags & IFF_POINTOPOINT) != 0;
        // The flags answer has overwritten part of the union that held the address, so the netmask
        // query starts from a fresh copy.
        request = requests[i];
        if (ioctl(query, SIOCGIFNETMASK, &request) < 0) {
            close(query);
            return ListResult::QueryFailed;
        }
        entry.netmask = reinterpret_cast<sockaddr_in*>(&request.ifr_netmask)->sin_addr.s_addr;
        entries[(*count)++] = entry;
    }
    close(query);
    return ListResult::Ok;
}

}  // namespace qm::platform
