// The ASCII command channel: one request line and one fixed-length reply per
// connection on the command port.
#pragma once

#include <cstdint>

namespace qm {

// Sends request_length bytes (none when 0), reads the reply (it ends after
// expected_length bytes or after a chunk with a CR), closes the connection.
// A complete reply starting with 'N' is the device's rejection (-1009).
int CommandExchange(const char* host, const char* request, int request_length,
                    std::uint8_t* reply, int expected_length);

// Reply areas are cleared before every exchange so that a short reply reads
// as zero bytes where it did not reach; they leave room for the last chunk.
constexpr int kReplyArea = 50;
constexpr int kConversionReplyArea = 80;

}  // namespace qm
