#include <cstdio>
#include <cstring>

#include "device/channel_conversion.h"
#include "device/command_exchange.h"
#include "device/commands.h"
#include "link/session.h"
#include "text/text_codings.h"

namespace qm {
namespace {
constexpr int kOutputReplyLength = 21;
}

int DaWriteAll(const char* host, const std::int16_t* values) {
    char request[24];
    std::snprintf(request, sizeof(request), "d%04X%04X%04X%04X\r", OutputCode(values[0]),
                  OutputCode(values[1]), OutputCode(values[2]), OutputCode(values[3]));
    std::uint8_t reply[kReplyArea];
    std::memset(reply, 0, sizeof(reply));
    return CommandExchange(host, request, 18, reply, kOutputReplyLength);
}

int DaWriteOne(const char* host, int channel, std::int16_t value) {
    char request[16];
    std::snprintf(request, sizeof(request), "t%02X%04X\r", channel - 1, OutputCode(value));
    std::uint8_t reply[kReplyArea];
    std::memset(reply, 0, sizeof(reply));
    return CommandExchange(host, request, 8, reply, kOutputReplyLength);
}

int DaReadAll(const char* host, std::uint16_t* codes) {
    std::uint8_t reply[kReplyArea];
    std::memset(reply, 0, sizeof(reply));
    const int rc = CommandExchange(host, "d\r", 2, reply, kOutputReplyLength);
    if (rc != RC_OK) return rc;
    const char* text = reinterpret_cast<const char*>(reply);
    for (int i = 0; i < 4; ++i) codes[i] = static_cast<std::uint16_t>(HexTextToWord(text + 4 + 4 * i));
    return RC_OK;
}

}  // namespace qm
