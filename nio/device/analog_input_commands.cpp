#include <cstdio>

#include "device/channel_conversion.h"
#include "device/command_exchange.h"
#include "device/commands.h"
#include "link/session.h"
#include "text/text_codings.h"

namespace qm {
namespace {

constexpr int kChannels = 8;

// The four-byte setting commands: a letter, two digits, CR.
int SendSetting(const char* host, const char* format, int value) {
    char request[8];
    std::snprintf(request, sizeof(request), format, value);
    CommandReply reply;
    return CommandExchange(host, commands::kSetting, request, &reply);
}

}  // namespace

int SetOffsetBinary(const char* host, int mode) { return SendSetting(host, "f%02X\r", mode); }
int AdSetRange(const char* host, int range) { return SendSetting(host, "g%02d\r", range); }
int AdSetScanSpeed(const char* host, int speed) { return SendSetting(host, "s%02X\r", speed); }
int AdSetChannelInterval(const char* host, int interval) {
    return SendSetting(host, "h%02X\r", interval);
}
int AdSetNumOfSampling(const char* host, int number) {
    return SendSetting(host, "n%02X\r", number);
}

int AdReadSettings(const char* host, AdSettings* settings) {
    CommandReply reply;
    const int rc = CommandExchange(host, commands::kReadSettings, "r\r", &reply);
    if (rc != RC_OK) return rc;
    settings->offset_binary = HexTextToByte(reply.text(4));
    settings->other_setting = HexTextToByte(reply.text(6));
    settings->timing_factor = HexTextToByte(reply.text(8));
    settings->sample_count = HexTextToByte(reply.text(10));
    return RC_OK;
}

int AdReadConversion(const char* host, std::int16_t* values) {
    AdSettings settings;
    int rc = AdReadSettings(host, &settings);
    if (rc != RC_OK) return rc;
    // A device that reports no samples gives sums that cannot be averaged;
    // nothing is converted and the conversion command is not sent.
    if (settings.sample_count == 0) return RC_DEVICE_BAD_REPLY;

    std::int32_t raised = 0;
    if (ConversionTimeout(settings.timing_factor, settings.sample_count, &raised)) {
        SetReplyTimeout(raised);
    }
    CommandReply reply;
    rc = CommandExchange(host, commands::kReadConversion, "c\r", &reply);
    SetReplyTimeout(DEFAULT_REPLY_TIMEOUT);
    if (rc != RC_OK) return rc;

    for (int k = 0; k < kChannels; ++k) {
        const char* field = reply.text(4 + 6 * k);
        const std::uint32_t raw = static_cast<std::uint32_t>(HexTextToByte(field)) << 16 |
                                  static_cast<std::uint32_t>(HexTextToByte(field + 2)) << 8 |
                                  HexTextToByte(field + 4);
        values[k] = ChannelValue(SignedChannelSum(raw), settings.sample_count,
                                 settings.offset_binary != 0);
    }
    return RC_OK;
}

}  // namespace qm
