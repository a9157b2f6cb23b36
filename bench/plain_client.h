// The smallest client that does a device exchange: a blocking connect, the
// request in one send, the reply read with one blocking receive of whatever
// has arrived (another only when the reply is not complete yet: fewer than
// the expected bytes and no CR), close. No waits of its own, no shutdown: the
// floor that the library's cost per exchange is measured against.
//
// It has no timeout; the benchmark bounds its whole run with an alarm.
#pragma once

#include <cstdint>

namespace qmbench {

// address: IPv4 in network byte order; reply: room for 80 bytes. Returns the
// number of reply bytes, or -1 when a step failed.
int PlainExchange(std::uint32_t address, int port, const char* request, int requestLength,
                  std::uint8_t* reply, int expected);

// The steps by which the library's exchange differs from the plain one, to
// be added one at a time so that each step's cost can be measured on its own.
struct LibrarySteps {
    bool boundedReceive = false;  // poll before every receive
    bool boundedConnect = false;  // non-blocking socket and connect, bounded by a poll...
    bool sendFirst = false;       // ...that only runs when an immediate send fails
    bool shutdownFirst = false;   // shutdown(SHUT_RDWR) before close
    // Instead of the polls: a blocking socket whose connect and receives are
    // bounded by SO_SNDTIMEO and SO_RCVTIMEO (two setsockopt calls).
    bool socketTimeouts = false;
};

// PlainExchange with some of the library's steps; with none it is PlainExchange.
int SteppedExchange(std::uint32_t address, int port, const char* request, int requestLength,
                    std::uint8_t* reply, int expected, LibrarySteps steps);

}  // namespace qmbench
