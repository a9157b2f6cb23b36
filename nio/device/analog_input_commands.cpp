#include <cstdio>

#include "device/channel_conversion.h"
#include "device/command_exchange.h"
#include "device/commands.h"
#include "text/hex_codings.h"

namespace qm {
namespace {

constexpr int kChannels = 8;

// The four-byte setting commands: a letter, two digits, CR.
int SendSetting(Link& link, std::uint32_t address, const char* format, int value) {
    char request[8];
    std::snprintf(request, sizeof(request), format, value);
    CommandReply reply;
    return CommandExchange(link, address, commands::kSetting, request, &reply);
}

}  // namespace

int SetOffsetBinary(Link& link, std::uint32_t address, int mode) {
    return SendSetting(link, address, "f%02X\r", mode);
}
int AdSetRange(Link& link, std::uint32_t address, int range) {
    return SendSetting(link, address, "g%02d\r", range);
}
int AdSetScanSpeed(Link& link, std::uint32_t address, int speed) {
    return SendSetting(link, address, "s%02X\r", speed);
}
int AdSetChannelInterval(Link& link, std::uint32_t address, int interval) {
    return SendSetting(link, address, "h%02X\r", interval);
}
int AdSetNumOfSampling(Link& link, std::uint32_t address, int number) {
    return SendSetting(link, address, "n%02X\r", number);
}

int AdReadSettings(Link& link, std::uint32_t address, AdSettings* settings) {
    CommandReply reply;
    const int rc = CommandExchange(link, address, commands::kReadSettings, "r\r", &reply);
    if (rc != RC_OK) return rc;
    settings->offset_binary = HexTextToByte(reply.text(4));
    settings->other_setting = HexTextToByte(reply.text(6));
    settings->timing_factor = HexTextToByte(reply.text(8));
    settings->sample_count = HexTextToByte(reply.text(10));
    return RC_OK;
}

int AdReadConversion(Link& link, std::uint32_t address, std::int16_t* values) {
    AdSettings settings;
    int rc = AdReadSettings(link, address, &settings);
    if (rc != RC_OK) return rc;
    // A device that reports no samples gives sums that cannot be averaged;
    // nothing is converted and the conversion command is not sent.
    if (settings.sample_count == 0) return RC_DEVICE_BAD_REPLY;

    // The conversion exchange runs on a link of its own, whose reply timeout
    // is raised when the device's settings ask for a longer wait; the call's
    // other exchanges keep theirs.
    std::int32_t timeout = link.replyTimeout;
    ConversionTimeout(settings.timing_factor, settings.sample_count, &timeout);
    Link conversion(link.state == LINK_READY, timeout);
    CommandReply reply;
    rc = CommandExchange(conversion, address, commands::kReadConversion, "c\r", &reply);
    if (rc != RC_OK) return rc;

    for (int k = 0; k < kChannels; ++k) {
        const char* field = reply.text(4 + 6 * k);
        const std::uint32_t raw = static_cast<std::uint32_t>(HexTextToByte(field)) << 16 |
                                  static_cast<std::uint32_t>(HexTextToByte(field + 2)) << 8 |
                                  HexTextToByte(field + 4);
        values[k] =
            ChannelValue(SignedChannelSum(raw), settings.sample_count, settings.offset_binary != 0);
    }
    return RC_OK;
}

}  // namespace qm
