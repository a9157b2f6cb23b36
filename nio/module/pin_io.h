// Pin I/O of the 7x30 modules: a 9-byte binary request and a 5-byte reply on
// the pin port, one connection per request.
#pragma once

#include <cstdint>

#include "link/link.h"

namespace qm {

// The TCP port of the pin requests.
constexpr int PIN_PORT = 30704;

int PinExchange(Link& link, std::uint32_t address, const std::uint8_t* request,
                std::uint8_t* reply);
// Fills the three pin bits (0 or 1 each) from a reply that starts with 0x13;
// a complete reply that does not gives RC_DEVICE_BAD_REPLY, bits untouched.
int PinRead(Link& link, std::uint32_t address, std::uint8_t* in1, std::uint8_t* in2,
            std::uint8_t* out);
int PinWrite(Link& link, std::uint32_t address, int bit0, int bit1, int bit2);

}  // namespace qm
