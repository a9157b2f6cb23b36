// The datagram half of the link: one query out, replies read one at a time.
#include "link/resolve_host.h"
#include "link/session.h"

namespace qm {

int UdpSendTo(const char* host, int port, const void* data, int len) {
    Session& s = TheSession();
    if (s.linkState != LINK_READY) return RC_UDP_NOT_READY;
    s.datagramPort = port;

    std::uint32_t address = 0;
    if (!ResolveHost(host, &address)) return RC_HOST_LOOKUP_FAILED;

    const platform::SocketHandle socket = platform::OpenDatagramSocket();
    if (socket == platform::kNoSocket) return RC_UDP_SOCKET_FAILED;
    // Every failure from here releases the socket through the session and
    // leaves LINK_READY.
    s.socket = socket;
    if (!platform::CreateNotifier(socket)) return ReleaseSocket(RC_EVENT_CREATE_FAILED);
    // The query goes to the subnet broadcast address, which the sockets
    // layers refuse to send to without the permission.
    platform::AllowBroadcast(socket);
    const int sent = platform::SendDatagram(socket, data, len, address, port);
    if (sent < 0) return ReleaseSocket(RC_UDP_SEND_FAILED);
    if (sent != len) return ReleaseSocket(RC_UDP_SEND_SHORT);
    s.linkState = LINK_UDP;
    return RC_OK;
}

int UdpReceiveFrom(std::uint8_t* buf, int size, int expected, char* sender) {
    Session& s = TheSession();
    if (s.linkState != LINK_UDP) return RC_UDP_NO_SOCKET;
    if (!platform::WatchDatagrams(s.socket)) return ReleaseSocket(RC_EVENT_SELECT_FAILED);
    // The socket already has its local port from the send, so this bind does
    // not take effect; replies keep arriving on the port the query left from.
    platform::TryBindAnyAddress(s.socket, s.datagramPort);

    const platform::Readiness ready = platform::WaitReady(s.socket, false, s.replyTimeout);
    if (ready.timedOut) return RC_UDP_TIMEOUT;  // socket stays open: the caller decides
    if (ready.failed) return ReleaseSocket(RC_RECEIVE_EVENTS_FAILED);
    if (!ready.readable) return ReleaseSocket(RC_UDP_NO_DATA);

    std::uint32_t from = 0;
    const int n = platform::ReceiveDatagram(s.socket, buf, size, &from);
    if (n < 0) return ReleaseSocket(RC_UDP_RECEIVE_FAILED);
    platform::FormatDottedAddress(from, sender);
    if (n == 0) return ReleaseSocket(RC_UDP_RECEIVE_FAILED);
    if (n != expected) return ReleaseSocket(RC_UDP_WRONG_LENGTH);
    return RC_OK;
}

int UdpClose() {
    Session& s = TheSession();
    if (s.linkState != LINK_UDP) return RC_UDP_CLOSE_NO_SOCKET;
    return ReleaseSocket(RC_OK);
}

}  // namespace qm
