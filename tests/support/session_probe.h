// The library's session as a call sees it, and a way to open it on a subnet of
// the test's choosing, for tests that link the library's objects.
#pragma once

#include <cstdint>
#include <string>

#include "link/session.h"
#include "text/dotted_address.h"

namespace qmtest {

// The broadcast address that a call starting now would be given as dotted
// text; empty while the library is not open.
inline std::string SessionBroadcastText() {
    qm::CallAdmission admission;
    if (!admission.admitted()) return "";
    char text[16];
    qm::FormatDottedText(admission.broadcast(), text);
    return text;
}

// Opens the library as if the one usable interface had the broadcast address
// `dotted` (so that assignments to loopback test addresses fit its subnet).
inline int OpenWithBroadcast(const char* dotted) {
    static std::uint32_t broadcast;
    qm::ParseDottedText(dotted, &broadcast);
    return qm::OpenSession([](qm::platform::InterfaceEntry* entries, int, int* count) {
        entries[0].address = broadcast;
        entries[0].netmask = 0xFFFFFFFFu;
        *count = 1;
        return qm::platform::ListResult::Ok;
    });
}

}  // namespace qmtest
