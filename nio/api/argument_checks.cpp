#include "api/argument_checks.h"
#include "link/platform.h"
#include "text/dotted_address.h"

namespace qm {

int CheckHostText(const char* text, std::uint32_t* address) {
    if (!HostSpellingValid(text)) return -1;
    std::uint32_t found = ParseDottedText(text);
    // Only texts the parser refused reach the (possibly slow) name lookup.
    if (found == kAddressNone && !platform::LookupHostName(text, &found)) return -1;
    if (address != nullptr) *address = found;
    return 0;
}

}  // namespace qm
