// One datagram with its real length: on Linux MSG_TRUNC makes recvfrom report
// the datagram's full length even when the buffer is shorter (plain POSIX
// only flags the cut in recvmsg), so a longer datagram is told apart from
// one that fits.
#include "link/platform.h"

#include <netinet/in.h>
#include <sys/socket.h>

namespace qm::platform {

int ReceiveDatagram(SocketHandle& socket, void* buf, int size, std::uint32_t* sender) {
    sockaddr_in from{};
    socklen_t fromLen = sizeof(from);
    const ssize_t n = recvfrom(socket.fd, buf, static_cast<size_t>(size), MSG_TRUNC,
                               reinterpret_cast<sockaddr*>(&from), &fromLen);
    if (n < 0) return -1;
    *sender = from.sin_addr.s_addr;
    return static_cast<int>(n);
}

}  // namespace qm::platform
