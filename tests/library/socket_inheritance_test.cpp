// The library's sockets never reach a child process (the arp command, or any
// program the caller starts while a call is under way): they are created
// close-on-exec on POSIX and not inheritable on Windows.
#if !defined(_WIN32)
#include <fcntl.h>
#endif

#include "link_fixture.h"

namespace qmtest {
namespace {

bool Inheritable(const qm::platform::SocketHandle& socket) {
#if defined(_WIN32)
    DWORD flags = 0;
    if (!GetHandleInformation(reinterpret_cast<HANDLE>(socket.socket), &flags)) return true;
    return (flags & HANDLE_FLAG_INHERIT) != 0;
#else
    const int flags = fcntl(socket.fd, F_GETFD);
    return flags < 0 || (flags & FD_CLOEXEC) == 0;
#endif
}

using SocketInheritance = LinkTest;

TEST_F(SocketInheritance, StreamAndDatagramSocketsStayInTheProcess) {
    ScriptedPeer peer(host, 14001, {AwaitClientClose()});
    ASSERT_EQ(qm::TcpOpen(link, address, 14001), RC_OK);
    EXPECT_FALSE(Inheritable(link.socket)) << "stream";
    EXPECT_EQ(qm::TcpClose(link), RC_OK);

    ASSERT_EQ(qm::UdpSendTo(link, address, 30718, "\x00\x00\x00\xF6", 4), RC_OK);
    EXPECT_FALSE(Inheritable(link.socket)) << "datagram";
    EXPECT_EQ(qm::UdpClose(link), RC_OK);
}

}  // namespace
}  // namespace qmtest
