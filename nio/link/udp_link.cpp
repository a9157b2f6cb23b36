// The datagram half of the link: one query out, replies read one at a time.
#include "link/link.h"
#include "text/dotted_address.h"

namespace qm {

int UdpSendTo(Link& s, std::uint32_t address, int port, const void* data, int len) {
    if (s.state != LINK_READY) return RC_UDP_NOT_READY;
    s.datagramPort = port;

    if (!platform::OpenDatagramSocket(&s.socket)) return RC_UDP_SOCKET_FAILED;
    // Every failure from here releases the socket through the link and
    // leaves LINK_READY.
    if (!platform::CreateNotifier(s.socket)) return ReleaseSocket(s, RC_EVENT_CREATE_FAILED);
    // The query goes to the subnet broadcast address, which the sockets
    // layers refuse to send to without the permission.
    platform::AllowBroadcast(s.socket);
    const int sent = platform::SendDatagram(s.socket, data, len, address, port);
    if (sent < 0) return ReleaseSocket(s, RC_UDP_SEND_FAILED);
    if (sent != len) return ReleaseSocket(s, RC_UDP_SEND_SHORT);
    s.state = LINK_UDP;
    return RC_OK;
}

int UdpReceiveFrom(Link& s, std::uint8_t* buf, int size, int expected, char* sender) {
    if (s.state != LINK_UDP) return RC_UDP_NO_SOCKET;
    if (!platform::WatchDatagrams(s.socket)) return ReleaseSocket(s, RC_EVENT_SELECT_FAILED);
    // The socket already has its local port from the send, so this bind does
    // not take effect; replies keep arriving on the port the query left from.
    platform::TryBindAnyAddress(s.socket, s.datagramPort);

    const platform::Readiness ready = platform::WaitReady(s.socket, false, s.replyTimeout);
    if (ready.timedOut) return RC_UDP_TIMEOUT;  // socket stays open: the caller decides
    if (ready.failed) return ReleaseSocket(s, RC_RECEIVE_EVENTS_FAILED);
    if (!ready.readable) return ReleaseSocket(s, RC_UDP_NO_DATA);

    std::uint32_t from = 0;
    // A datagram longer than size reports a length above size: it did not
    // fit the receive area, so the receive failed (-509) and nothing of it,
    // its sender included, is taken. -510 is for a datagram received whole
    // whose length is not the expected one.
    const int n = platform::ReceiveDatagram(s.socket, buf, size, &from);
    if (n < 0 || n > size) return ReleaseSocket(s, RC_UDP_RECEIVE_FAILED);
    FormatDottedText(from, sender);
    if (n == 0) return ReleaseSocket(s, RC_UDP_RECEIVE_FAILED);
    if (n != expected) return ReleaseSocket(s, RC_UDP_WRONG_LENGTH);
    return RC_OK;
}

int UdpClose(Link& link) {
    if (link.state != LINK_UDP) return RC_UDP_CLOSE_NO_SOCKET;
    return ReleaseSocket(link, RC_OK);
}

}  // namespace qm
