// The library's one process-wide network record and the link operations that
// drive it. Every operation reports a result code; none logs or retries.
#pragma once

#include <cstdint>

#include "link/platform.h"
#include "link/result_codes.h"

namespace qm {

enum LinkState : int { LINK_CLOSED = 0, LINK_READY = 1, LINK_TCP = 2, LINK_UDP = 3 };

constexpr int DEFAULT_REPLY_TIMEOUT = 5000;
constexpr int CHUNK_SIZE = 4;
constexpr int MAX_INTERFACES = 20;

constexpr int COMMAND_PORT = 14001;
constexpr int PIN_PORT = 30704;
constexpr int DISCOVERY_PORT = 30718;
constexpr int SETUP_PORT = 9999;
constexpr int ARP_TRIGGER_PORT = 1;

struct Session {
    std::int32_t replyTimeout = DEFAULT_REPLY_TIMEOUT;
    char broadcastText[16] = {};
    LinkState linkState = LINK_CLOSED;
    platform::SocketHandle socket = platform::kNoSocket;
    std::int32_t datagramPort = 0;
};

// The single session; callers serialise their calls into the library.
Session& TheSession();

// Closes the session's socket (after a failed step, or at the end of an
// exchange), returns the link to LINK_READY and passes the code on.
int ReleaseSocket(int code);

int LinkStartup();
void LinkCleanup();

// The interface list is a parameter so that tests can feed any list.
using InterfaceLister = platform::ListResult (*)(platform::InterfaceEntry*, int, int*);
int FindBroadcastAddress(char* dst, InterfaceLister lister = platform::ListIpv4Interfaces);

void SetReplyTimeout(std::int32_t ms);

int TcpOpen(const char* host, int port);
int TcpSend(const void* data, int len);
int TcpReceiveChunk(std::uint8_t* buf, int* count);
int TcpReceiveReply(std::uint8_t* buf, int expected);
int TcpClose();

int UdpSendTo(const char* host, int port, const void* data, int len);
int UdpReceiveFrom(std::uint8_t* buf, int size, int expected, char* sender);
int UdpClose();

}  // namespace qm
