// The link of one call: its socket, the state of its exchange and the reply
// timeout of its waits live in a Link on the calling thread's stack, so that
// any number of calls run at once without sharing anything but the session.
// Every operation reports a result code; none logs or retries.
#pragma once

#include <cstdint>

#include "link/platform.h"
#include "link/result_codes.h"

namespace qm {

enum LinkState : int { LINK_CLOSED = 0, LINK_READY = 1, LINK_TCP = 2, LINK_UDP = 3 };

constexpr int DEFAULT_REPLY_TIMEOUT = 5000;
constexpr int CHUNK_SIZE = 4;

// The reply timeout that new links start with: DEFAULT_REPLY_TIMEOUT unless a
// test program lowers it to keep its waits short. No export changes it.
std::int32_t DefaultReplyTimeout();
void SetDefaultReplyTimeout(std::int32_t ms);

struct Link {
    // A link of a call that the session admitted starts LINK_READY; one of a
    // call made while the library is not open stays LINK_CLOSED, and its
    // first step fails with that step's code.
    explicit Link(bool admitted, std::int32_t replyTimeoutMs = DefaultReplyTimeout())
        : state(admitted ? LINK_READY : LINK_CLOSED), replyTimeout(replyTimeoutMs) {}
    // Every path of the operations below closes the socket itself; this only
    // keeps a socket from outliving its call should one ever be missed.
    ~Link() { platform::CloseSocket(socket); }
    Link(const Link&) = delete;
    Link& operator=(const Link&) = delete;

    LinkState state;
    platform::SocketHandle socket;
    // The bound of every wait of this link's exchanges; an exchange that must
    // wait longer (the analog input conversion) sets it for itself.
    std::int32_t replyTimeout;
    std::int32_t datagramPort = 0;
};

// Closes the link's socket (after a failed step, or at the end of an
// exchange), returns the link to LINK_READY and passes the code on.
int ReleaseSocket(Link& link, int code);

// Addresses are IPv4 in network byte order, resolved by the caller.
int TcpOpen(Link& link, std::uint32_t address, int port);
int TcpSend(Link& link, const void* data, int len);
// TcpOpen then TcpSend (none when len is 0), with their results; the wait
// for the connection is left out when the send goes through at once.
int TcpOpenAndSend(Link& link, std::uint32_t address, int port, const void* data, int len);
int TcpReceiveChunk(Link& link, std::uint8_t* buf, int* count);
int TcpReceiveReply(Link& link, std::uint8_t* buf, int expected);
int TcpClose(Link& link);

int UdpSendTo(Link& link, std::uint32_t address, int port, const void* data, int len);
int UdpReceiveFrom(Link& link, std::uint8_t* buf, int size, int expected, char* sender);
int UdpClose(Link& link);

}  // namespace qm
