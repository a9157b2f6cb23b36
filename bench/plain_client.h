// The smallest client that does a device exchange the way the library does:
// connect, send the request, read the reply in pieces of at most 4 bytes,
// each after its own bounded poll wait, until the expected length or a piece
// with a CR, close. The yardstick for the library's own cost per exchange.
#pragma once

#include <cstdint>

namespace qmbench {

// address: IPv4 in network byte order. Returns the number of reply bytes, or
// -1 when a step failed or a wait ran out.
int PlainExchange(std::uint32_t address, int port, const char* request, int requestLength,
                  std::uint8_t* reply, int expected, int timeoutMs);

}  // namespace qmbench
