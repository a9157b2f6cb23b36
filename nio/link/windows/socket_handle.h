// The Windows socket handle: a SOCKET, the event object bound to it, and the
// network-event kinds fetched from that event but not yet consumed. Every
// socket carries its own event, so any number of calls can wait at once.
#pragma once

#include <cstdint>

namespace qm::platform {

struct SocketHandle {
    std::uintptr_t socket = ~static_cast<std::uintptr_t>(0);  // INVALID_SOCKET
    void* event = nullptr;  // a WSAEVENT; null while there is none
    long pending = 0;
};

}  // namespace qm::platform
