// The POSIX socket handle: a descriptor. poll() needs nothing beside it.
#pragma once

namespace qm::platform {

struct SocketHandle {
    int fd = -1;
};

}  // namespace qm::platform
