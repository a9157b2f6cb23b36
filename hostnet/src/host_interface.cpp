#include "hostnet/host_interface.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <unistd.h>

namespace hostnet {

InterfaceSurvey surveyInterfaces(std::uint32_t probe) {
    InterfaceSurvey survey;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return survey;
    survey.listed = true;
    for (const ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET) continue;
        const std::uint32_t address =
            reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr.s_addr;
        if (probe != 0 && address == probe) survey.ownAddress = true;
        if (entry->ifa_flags & (IFF_LOOPBACK | IFF_POINTOPOINT)) continue;
        if (!entry->ifa_netmask) continue;
        const std::uint32_t mask =
            reinterpret_cast<const sockaddr_in*>(entry->ifa_netmask)->sin_addr.s_addr;
        survey.found = HostInterface{entry->ifa_name, address, mask, (address & mask) | ~mask};
        ++survey.usable;
    }
    freeifaddrs(list);
    return survey;
}

FileDescriptor::~FileDescriptor() {
    if (fd_ >= 0) close(fd_);
}

}  // namespace hostnet
