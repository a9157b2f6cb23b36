// Pin I/O of the 7x30 modules: a 9-byte binary request and a 5-byte reply on
// the pin port, one connection per request.
#pragma once

#include <cstdint>

namespace qm {

int PinExchange(const char* host, const std::uint8_t* request, std::uint8_t* reply);
// Fills the three pin bits (0 or 1 each) from a reply that starts with 0x13;
// a complete reply that does not gives RC_DEVICE_BAD_REPLY, bits untouched.
int PinRead(const char* host, std::uint8_t* in1, std::uint8_t* in2, std::uint8_t* out);
int PinWrite(const char* host, int bit0, int bit1, int bit2);

}  // namespace qm
