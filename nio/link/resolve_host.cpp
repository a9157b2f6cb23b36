/*
 * Turns host text into an address; text that parses to kAddressNone itself also goes on to the
 * name lookup.
 */
#include "link/resolve_host.h"

#include "link/platform.h"

namespace qm {

bool ResolveHost(const char* host, std::uint32_t* address) {
    const std::uint32_t parsed = platform::ParseDottedAddress(host);
    if (parsed != platform::kAddressNone) {
        *address = parsed;
        return true;
    }
    return platform::LookupHostName(host, address);
}

}  // namespace qm
