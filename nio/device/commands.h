// One builder per command of the device command table. Each formats its
// request, runs one exchange on the call's link to the device's address
// (which clears the reply and takes the lengths from the table) and decodes
// its fields only after a successful exchange.
#pragma once

#include <cstdint>

#include "link/link.h"

namespace qm {

struct AdSettings {
    std::uint8_t offset_binary = 0;
    std::uint8_t other_setting = 0;
    std::uint8_t timing_factor = 0;
    std::uint8_t sample_count = 0;
};

int SetOffsetBinary(Link& link, std::uint32_t address, int mode);
int AdSetRange(Link& link, std::uint32_t address, int range);
int AdSetScanSpeed(Link& link, std::uint32_t address, int speed);
int AdSetChannelInterval(Link& link, std::uint32_t address, int interval);
int AdSetNumOfSampling(Link& link, std::uint32_t address, int number);
int AdReadSettings(Link& link, std::uint32_t address, AdSettings* settings);
// Eight channel values, converted; untouched on failure.
int AdReadConversion(Link& link, std::uint32_t address, std::int16_t* values);

int DaWriteAll(Link& link, std::uint32_t address, const std::int16_t* values);
int DaWriteOne(Link& link, std::uint32_t address, int channel, std::int16_t value);
// The four codes as the device reports them, decoded as they stand.
int DaReadAll(Link& link, std::uint32_t address, std::uint16_t* codes);
// Writes channels 1..count (1-4) from values[0..count-1]. With fewer than
// four, the others are first read back and written unchanged; a read-back
// that is not four 12-bit codes in upper-case hex with the closing CR sends
// nothing and gives RC_DEVICE_BAD_REPLY.
int DaWriteFirst(Link& link, std::uint32_t address, int count, const std::int16_t* values);

int IoSetDo(Link& link, std::uint32_t address, int state);
int IoGetDo(Link& link, std::uint32_t address);
int IoGetDi(Link& link, std::uint32_t address);

// version: 21 bytes, the 20 characters of the device's text and a NUL.
int ReadFirmVersion(Link& link, std::uint32_t address, char* version);

}  // namespace qm
