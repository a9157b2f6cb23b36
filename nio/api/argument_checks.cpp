#include "api/argument_checks.h"
#include "link/platform.h"
#include "text/dotted_address.h"

namespace qm {

int CheckHostText(const char* text, std::uint32_t* address) {
    if (!HostSpellingValid(text)) return -1;
    std::uint32_t found = 0;
    // Only texts that are no address and not meant as one (they hold a
    // letter) reach the (possibly slow) name lookup, which would read the
    // classic short forms of an address as addresses again.
    if (!ParseDottedText(text, &found)) {
        if (OnlyDigitsAndDots(text) || !platform::LookupHostName(text, &found)) return -1;
    }
    if (address != nullptr) *address = found;
    return 0;
}

}  // namespace qm
