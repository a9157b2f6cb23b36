// The stream half of the link: one connection per link at a time, every wait
// bounded by the link's reply timeout, every failure closing the connection
// so that the next exchange can start at once.
#include <cstring>

#include "link/link.h"

namespace qm {
namespace {

// Room for everything a reply of the command channel can bring at once (the
// longest, 53 bytes, plus the rest of its last chunk); longer replies simply
// take more than one receive.
constexpr int kArrivalRoom = 64;
static_assert(kArrivalRoom % CHUNK_SIZE == 0, "a full arrival area ends on a chunk boundary");
constexpr int kReplyGoesOn = 1;  // neither RC_OK nor a failure code

// One bounded wait, then one receive of what has arrived, at most `room`
// bytes. Every failure releases the connection with the code of its step.
int ReceiveArrived(Link& s, std::uint8_t* buf, int room, int* count) {
    const platform::Readiness ready = platform::WaitReady(s.socket, false, s.replyTimeout);
    if (ready.timedOut) return ReleaseSocket(s, RC_RECEIVE_TIMEOUT);
    if (ready.failed) return ReleaseSocket(s, RC_RECEIVE_EVENTS_FAILED);
    if (!ready.readable) return ReleaseSocket(s, RC_RECEIVE_UNEXPECTED);

    const int n = platform::ReceiveBytes(s.socket, buf, room);
    if (n < 0) return ReleaseSocket(s, RC_RECEIVE_FAILED);
    if (n == 0) return ReleaseSocket(s, RC_RECEIVE_UNEXPECTED);
    *count = n;
    return RC_OK;
}

// Steps of opening up to the started connection: state check, socket,
// notification, connect. The address was resolved by the caller.
int StartConnection(Link& s, std::uint32_t address, int port) {
    if (s.state != LINK_READY) return RC_NOT_READY;

    if (!platform::OpenStreamSocket(&s.socket)) return RC_TCP_SOCKET_FAILED;
    // From here on every failure releases the socket (and its notification)
    // through the link; the link stays LINK_READY.
    if (!platform::CreateNotifier(s.socket)) return ReleaseSocket(s, RC_EVENT_CREATE_FAILED);
    // Bound once for the connection's whole life: binding again would clear
    // what had been recorded, and a completed connect could be lost.
    if (!platform::WatchStream(s.socket)) return ReleaseSocket(s, RC_EVENT_SELECT_FAILED);
    if (!platform::StartConnect(s.socket, address, port))
        return ReleaseSocket(s, RC_CONNECT_FAILED);
    return RC_OK;
}

// The one bounded wait for the started connection.
int AwaitConnection(Link& s) {
    const platform::Readiness ready = platform::WaitReady(s.socket, true, s.replyTimeout);
    if (ready.timedOut) return ReleaseSocket(s, RC_CONNECT_TIMEOUT);
    if (ready.failed) return ReleaseSocket(s, RC_CONNECT_EVENTS_FAILED);
    // A refused connection counts as opened: the refusal shows at the first
    // send (-201) or receive, as it would for a peer that closes at once.
    if (!ready.connected) return ReleaseSocket(s, RC_NOT_CONNECTED);
    s.state = LINK_TCP;
    return RC_OK;
}

}  // namespace

int ReleaseSocket(Link& link, int code) {
    platform::CloseSocket(link.socket);
    link.state = LINK_READY;
    return code;
}

int TcpOpen(Link& link, std::uint32_t address, int port) {
    const int rc = StartConnection(link, address, port);
    if (rc != RC_OK) return rc;
    return AwaitConnection(link);
}

int TcpOpenAndSend(Link& link, std::uint32_t address, int port, const void* data, int len) {
    int rc = StartConnection(link, address, port);
    if (rc != RC_OK) return rc;
    // A send succeeds only on an established connection, and then the wait
    // for the connection would have returned at once: skip it. On a peer
    // nearby the connection is usually up by now, and on a shared CPU the
    // skipped wait is where the peer would take the CPU before the request
    // is there. Any failure here (still connecting, refused) leaves nothing
    // sent, and the usual wait and send follow and report it with their codes.
    if (len != 0 && platform::SendBytes(link.socket, data, len) >= 0) {
        link.state = LINK_TCP;
        return RC_OK;
    }
    rc = AwaitConnection(link);
    if (rc != RC_OK || len == 0) return rc;
    return TcpSend(link, data, len);
}

int TcpSend(Link& link, const void* data, int len) {
    if (link.state != LINK_TCP) return RC_SEND_NO_CONNECTION;
    if (platform::SendBytes(link.socket, data, len) < 0) return ReleaseSocket(link, RC_SEND_FAILED);
    return RC_OK;
}

int TcpReceiveChunk(Link& link, std::uint8_t* buf, int* count) {
    if (link.state != LINK_TCP) return RC_RECEIVE_NO_CONNECTION;
    return ReceiveArrived(link, buf, CHUNK_SIZE, count);
}

// A reply is defined by a reader that takes at most CHUNK_SIZE bytes per
// receive: after each chunk, reaching exactly `expected` ends it, running past
// it is an overrun, and a CR anywhere in the chunk ends it. Taking one chunk
// per wait would cost a wait and a receive for every four bytes, so this
// takes everything that has arrived with one receive and cuts it into the
// chunks that reader would have taken from the same bytes (four at a time
// from where the reply stood, the last one shorter when fewer arrived). Only
// the chunks up to the end of the reply are copied into buf, so buf looks
// exactly as the chunk reader leaves it; bytes received after that end are
// dropped, which nobody can see because the connection ends after a reply.
int TcpReceiveReply(Link& link, std::uint8_t* buf, int expected) {
    if (link.state != LINK_TCP) return RC_RECEIVE_NO_CONNECTION;
    // The chunk that ends a reply starts below `expected` and holds at most
    // CHUNK_SIZE bytes, so no reply reaches past expected + CHUNK_SIZE - 1:
    // the room callers give.
    const int end = expected + CHUNK_SIZE - 1;
    int total = 0;
    for (;;) {
        std::uint8_t arrived[kArrivalRoom];
        int room = end - total;
        if (room > kArrivalRoom) room = kArrivalRoom;  // a multiple of CHUNK_SIZE
        if (room < 1) room = 1;
        int count = 0;
        const int rc = ReceiveArrived(link, arrived, room, &count);
        if (rc != RC_OK) return rc;
        // Chunk by chunk until one ends the reply; `taken` bytes go into buf.
        int taken = 0;
        int outcome = kReplyGoesOn;
        while (taken < count && outcome == kReplyGoesOn) {
            const int chunk = count - taken < CHUNK_SIZE ? count - taken : CHUNK_SIZE;
            bool crSeen = false;
            for (int i = taken; i < taken + chunk; ++i) crSeen = crSeen || arrived[i] == 0x0D;
            taken += chunk;
            const int reached = total + taken;
            if (reached == expected)
                outcome = RC_OK;
            else if (reached > expected)
                outcome = RC_RECEIVE_UNEXPECTED;
            else if (crSeen)
                outcome = RC_OK;
        }
        std::memcpy(buf + total, arrived, static_cast<std::size_t>(taken));
        total += taken;
        if (outcome == RC_OK) return RC_OK;
        if (outcome == RC_RECEIVE_UNEXPECTED) return ReleaseSocket(link, RC_RECEIVE_UNEXPECTED);
    }
}

int TcpClose(Link& link) {
    if (link.state != LINK_TCP) return RC_CLOSE_NO_CONNECTION;
    platform::ShutdownBoth(link.socket);
    return ReleaseSocket(link, RC_OK);
}

}  // namespace qm
