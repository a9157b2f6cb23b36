#include <cstdio>

#include "device/channel_conversion.h"
#include "device/command_exchange.h"
#include "device/commands.h"
#include "text/hex_codings.h"

namespace qm {
namespace {

constexpr int kOutputs = 4;
constexpr int kFirstField = 4;
constexpr int kFieldWidth = 4;
constexpr int kHighestCode = 0x0FFF;

// A read-back that the library writes to the device again must be the
// device's own report, not what the lenient field decoding makes of any
// bytes: four fields of four upper-case hex digits, each a 12-bit code, and
// the closing CR right after them (which only a reply of its full length has).
bool StrictCodes(const CommandReply& reply, std::uint16_t* codes) {
    for (int i = 0; i < kOutputs; ++i) {
        const char* field = reply.text(kFirstField + kFieldWidth * i);
        for (int d = 0; d < kFieldWidth; ++d) {
            if (NotHexDigit(field[d])) return false;
        }
        const int code = HexTextToWord(field);
        if (code > kHighestCode) return false;
        codes[i] = static_cast<std::uint16_t>(code);
    }
    return *reply.text(kFirstField + kFieldWidth * kOutputs) == '\r';
}

}  // namespace

int DaWriteAll(Link& link, std::uint32_t address, const std::int16_t* values) {
    char request[24];
    std::snprintf(request, sizeof(request), "d%04X%04X%04X%04X\r", OutputCode(values[0]),
                  OutputCode(values[1]), OutputCode(values[2]), OutputCode(values[3]));
    CommandReply reply;
    return CommandExchange(link, address, commands::kWriteAllOutputs, request, &reply);
}

int DaWriteOne(Link& link, std::uint32_t address, int channel, std::int16_t value) {
    char request[16];
    std::snprintf(request, sizeof(request), "t%02X%04X\r", channel - 1, OutputCode(value));
    CommandReply reply;
    return CommandExchange(link, address, commands::kWriteOneOutput, request, &reply);
}

int DaReadAll(Link& link, std::uint32_t address, std::uint16_t* codes) {
    CommandReply reply;
    const int rc = CommandExchange(link, address, commands::kReadOutputs, "d\r", &reply);
    if (rc != RC_OK) return rc;
    for (int i = 0; i < kOutputs; ++i) {
        codes[i] =
            static_cast<std::uint16_t>(HexTextToWord(reply.text(kFirstField + kFieldWidth * i)));
    }
    return RC_OK;
}

int DaWriteFirst(Link& link, std::uint32_t address, int count, const std::int16_t* values) {
    std::int16_t all[kOutputs] = {};
    if (count < kOutputs) {
        // The write command always carries four codes: channels the caller did
        // not name are sent back as the device reports them, so that they keep
        // their output instead of dropping to zero.
        CommandReply reply;
        const int rc = CommandExchange(link, address, commands::kReadOutputs, "d\r", &reply);
        if (rc != RC_OK) return rc;
        std::uint16_t current[kOutputs];
        if (!StrictCodes(reply, current)) return RC_DEVICE_BAD_REPLY;
        for (int i = count; i < kOutputs; ++i) all[i] = static_cast<std::int16_t>(current[i]);
    }
    for (int i = 0; i < count; ++i) all[i] = values[i];
    return DaWriteAll(link, address, all);
}

}  // namespace qm
