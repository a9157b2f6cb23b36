// The ASCII command channel: one request line and one fixed-length reply per
// connection on the command port.
#pragma once

#include <cstdint>

#include "link/link.h"

namespace qm {

// The TCP port of the command channel.
constexpr int COMMAND_PORT = 14001;

// One row of the device command table: how many bytes the request has (CR
// included; every value is range-checked before it is formatted, so each
// field has its nominal width) and how many bytes complete the reply.
struct Command {
    int requestLength;
    int replyLength;
};

// The reply of one command, read at fixed offsets. The exchange clears it
// before reading, so that positions a short reply did not reach read as zero
// bytes; it has room for the longest reply and the rest of its last chunk.
struct CommandReply {
    std::uint8_t bytes[80];
    const char* text(int offset) const { return reinterpret_cast<const char*>(bytes) + offset; }
};

namespace commands {
constexpr Command kSetting{4, 7};            // "f%02X\r" "n%02X\r" "g%02d\r" "s%02X\r" "h%02X\r"
constexpr Command kReadSettings{2, 12};      // "r\r": its 12 bytes end it, no CR is awaited
constexpr Command kReadConversion{2, 53};    // "c\r"
constexpr Command kWriteAllOutputs{18, 21};  // "d%04X%04X%04X%04X\r"
constexpr Command kWriteOneOutput{8, 21};    // "t%02X%04X\r"
constexpr Command kReadOutputs{2, 21};       // "d\r"
constexpr Command kSetDigitalOutput{4, 7};   // "o%02X\r"
constexpr Command kReadDigital{2, 7};        // "o\r" "i\r"
constexpr Command kFirmwareVersion{2, 25};   // "v\r"

constexpr bool Fits(Command c) {
    return c.replyLength + CHUNK_SIZE - 1 <= static_cast<int>(sizeof(CommandReply::bytes));
}
static_assert(Fits(kSetting) && Fits(kReadSettings) && Fits(kReadConversion) &&
                  Fits(kWriteAllOutputs) && Fits(kWriteOneOutput) && Fits(kReadOutputs) &&
                  Fits(kSetDigitalOutput) && Fits(kReadDigital) && Fits(kFirmwareVersion),
              "every reply and its last chunk fit the reply area");
}  // namespace commands

// Clears the reply, sends the command's request length of `request` (nothing
// when that is 0), reads the reply (it ends after the command's reply length
// or after a chunk with a CR) and closes the connection. A complete reply
// starting with 'N' is the device's rejection (-1009). Every wait is bounded
// by the link's reply timeout.
int CommandExchange(Link& link, std::uint32_t address, const Command& command, const char* request,
                    CommandReply* reply);

}  // namespace qm
