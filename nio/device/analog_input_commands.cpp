#include <cstdio>
#include <cstring>

#include "device/channel_conversion.h"
#include "device/command_exchange.h"
#include "device/commands.h"
#include "link/session.h"
#include "text/text_codings.h"

namespace qm {
namespace {

constexpr int kSetRequestLength = 4;
constexpr int kSetReplyLength = 7;
constexpr int kSettingsReplyLength = 12;  // no closing CR is awaited
constexpr int kConversionReplyLength = 53;
constexpr int kChannels = 8;

// The four-byte setting commands: a letter, two digits, CR.
int SendSetting(const char* host, const char* format, int value) {
    char request[8];
    std::snprintf(request, sizeof(request), format, value);
    std::uint8_t reply[kReplyArea];
    std::memset(reply, 0, sizeof(reply));
    return CommandExchange(host, request, kSetRequestLength, reply, kSetReplyLength);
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
    std::uint8_t reply[kReplyArea];
    std::memset(reply, 0, sizeof(reply));
    const int rc = CommandExchange(host, "r\r", 2, reply, kSettingsReplyLength);
    if (rc != RC_OK) return rc;
    const char* text = reinterpret_cast<const char*>(reply);
    settings->offset_binary = HexTextToByte(text + 4);
    settings->other_setting = HexTextToByte(text + 6);
    settings->timing_factor = HexTextToByte(text + 8);
    settings->sample_count = HexTextToByte(text + 10);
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
    std::uint8_t reply[kConversionReplyArea];
    std::memset(reply, 0, sizeof(reply));
    rc = CommandExchange(host, "c\r", 2, reply, kConversionReplyLength);
    SetReplyTimeout(DEFAULT_REPLY_TIMEOUT);
    if (rc != RC_OK) return rc;

    const char* text = reinterpret_cast<const char*>(reply);
    for (int k = 0; k < kChannels; ++k) {
        const char* field = text + 4 + 6 * k;
        const std::uint32_t raw = static_cast<std::uint32_t>(HexTextToByte(field)) << 16 |
                                  static_cast<std::uint32_t>(HexTextToByte(field + 2)) << 8 |
                                  HexTextToByte(field + 4);
        values[k] = ChannelValue(SignedChannelSum(raw), settings.sample_count,
                                 settings.offset_binary != 0);
    }
    return RC_OK;
}

}  // namespace qm
