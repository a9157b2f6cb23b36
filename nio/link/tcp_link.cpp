// The stream half of the link: one connection at a time, every wait bounded by
// the session's reply timeout, every failure closing the connection so that
// the next exchange can start at once.
#include "link/resolve_host.h"
#include "link/session.h"

namespace qm {

int TcpOpen(const char* host, int port) {
    Session& s = TheSession();
    if (s.linkState != LINK_READY) return RC_NOT_READY;

    std::uint32_t address = 0;
    if (!ResolveHost(host, &address)) return RC_HOST_LOOKUP_FAILED;

    const platform::SocketHandle socket = platform::OpenStreamSocket();
    if (socket == platform::kNoSocket) return RC_TCP_SOCKET_FAILED;
    // From here on every failure releases the socket (and its notification)
    // through the session; the link stays LINK_READY.
    s.socket = socket;
    if (!platform::CreateNotifier(socket)) return ReleaseSocket(RC_EVENT_CREATE_FAILED);
    // Bound once for the connection's whole life: binding again would clear
    // what had been recorded, and a completed connect could be lost.
    if (!platform::WatchStream(socket)) return ReleaseSocket(RC_EVENT_SELECT_FAILED);
    if (!platform::StartConnect(socket, address, port)) return ReleaseSocket(RC_CONNECT_FAILED);

    const platform::Readiness ready = platform::WaitReady(socket, true, s.replyTimeout);
    if (ready.timedOut) return ReleaseSocket(RC_CONNECT_TIMEOUT);
    if (ready.failed) return ReleaseSocket(RC_CONNECT_EVENTS_FAILED);
    // A refused connection counts as opened: the refusal shows at the first
    // send (-201) or receive, as it would for a peer that closes at once.
    if (!ready.connected) return ReleaseSocket(RC_NOT_CONNECTED);
    s.linkState = LINK_TCP;
    return RC_OK;
}

int TcpSend(const void* data, int len) {
    Session& s = TheSession();
    if (s.linkState != LINK_TCP) return RC_SEND_NO_CONNECTION;
    if (platform::SendBytes(s.socket, data, len) < 0) return ReleaseSocket(RC_SEND_FAILED);
    return RC_OK;
}

int TcpReceiveChunk(std::uint8_t* buf, int* count) {
    Session& s = TheSession();
    if (s.linkState != LINK_TCP) return RC_RECEIVE_NO_CONNECTION;

    const platform::Readiness ready = platform::WaitReady(s.socket, false, s.replyTimeout);
    if (ready.timedOut) return ReleaseSocket(RC_RECEIVE_TIMEOUT);
    if (ready.failed) return ReleaseSocket(RC_RECEIVE_EVENTS_FAILED);
    if (!ready.readable) return ReleaseSocket(RC_RECEIVE_UNEXPECTED);

    const int n = platform::ReceiveBytes(s.socket, buf, CHUNK_SIZE);
    if (n < 0) return ReleaseSocket(RC_RECEIVE_FAILED);
    if (n == 0) return ReleaseSocket(RC_RECEIVE_UNEXPECTED);
    *count = n;
    return RC_OK;
}

int TcpReceiveReply(std::uint8_t* buf, int expected) {
    int total = 0;
    bool crSeen = false;
    for (;;) {
        int count = 0;
        const int rc = TcpReceiveChunk(buf + total, &count);
        if (rc != RC_OK) return rc;
        for (int i = 0; i < count; ++i) {
            if (buf[total + i] == 0x0D) crSeen = true;
        }
        total += count;
        if (total == expected) return RC_OK;
        if (total > expected) return ReleaseSocket(RC_RECEIVE_UNEXPECTED);
        if (crSeen) return RC_OK;
    }
}

int TcpClose() {
    Session& s = TheSession();
    if (s.linkState != LINK_TCP) return RC_CLOSE_NO_CONNECTION;
    platform::ShutdownBoth(s.socket);
    return ReleaseSocket(RC_OK);
}

}  // namespace qm
