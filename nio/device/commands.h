// One builder per command of the device command table. Each formats its
// request, runs one exchange (which clears the reply and takes the lengths
// from the table) and decodes its fields only after a successful exchange.
#pragma once

#include <cstdint>

namespace qm {

struct AdSettings {
    std::uint8_t offset_binary = 0;
    std::uint8_t other_setting = 0;
    std::uint8_t timing_factor = 0;
    std::uint8_t sample_count = 0;
};

int SetOffsetBinary(const char* host, int mode);
int AdSetRange(const char* host, int range);
int AdSetScanSpeed(const char* host, int speed);
int AdSetChannelInterval(const char* host, int interval);
int AdSetNumOfSampling(const char* host, int number);
int AdReadSettings(const char* host, AdSettings* settings);
// Eight channel values, converted; untouched on failure.
int AdReadConversion(const char* host, std::int16_t* values);

int DaWriteAll(const char* host, const std::int16_t* values);
int DaWriteOne(const char* host, int channel, std::int16_t value);
// The four codes as the device reports them, decoded as they stand.
int DaReadAll(const char* host, std::uint16_t* codes);
// Writes channels 1..count (1-4) from values[0..count-1]. With fewer than
// four, the others are first read back and written unchanged; a read-back
// that is not four 12-bit codes in upper-case hex with the closing CR sends
// nothing and gives RC_DEVICE_BAD_REPLY.
int DaWriteFirst(const char* host, int count, const std::int16_t* values);

int IoSetDo(const char* host, int state);
int IoGetDo(const char* host);
int IoGetDi(const char* host);

// version: 21 bytes, the 20 characters of the device's text and a NUL.
int ReadFirmVersion(const char* host, char* version);

}  // namespace qm
