/*
 * Pins the arithmetic between raw device numbers and values with tables of edge cases: channel
 * sums to averages, factors and sample counts to timeouts, signed outputs to codes. The functions
 * are called directly, without opening the library.
 */
#include <gtest/gtest.h>

#include "device/channel_conversion.h"

namespace {

// Raw sums from 0x808000 up count as negative, less 2^24: 0x808000 becomes -8355840, over 255
// samples -32768. 0x800000 stays positive, averages to 32897 and wraps to -32639; offset binary
// adds 32768, giving 129.
TEST(ChannelConversion, AveragesRoundsAndWrapsLikeTheDevice) {
    const struct {
        int samples;
        std::uint32_t raw;
        int twosComplement;
        int offsetBinary;  // as an unsigned 16-bit value
    } cases[] = {
        {10, 0x000064, 10, 32778},
        {10, 0xFFFFF1, -2, 32766},   // -1.5 rounds away from zero
        {10, 0x000019, 3, 32771},    // 2.5
        {10, 0xFFFFE7, -3, 32765},   // -2.5
        {255, 0x808000, -32768, 0},  // the sign threshold
        {255, 0x7F7F01, 32767, 65535},
        {255, 0x800000, -32639, 129},  // below the threshold: positive, wraps
        {1, 0x000000, 0, 32768},
        {1, 0xFFFFFF, -1, 32767},
        {1, 0x008000, -32768, 0},  // low 16 bits, no saturation
    };
    for (const auto& c : cases) {
        const std::int32_t sum = qm::SignedChannelSum(c.raw);
        EXPECT_EQ(qm::ChannelValue(sum, c.samples, false), c.twosComplement) << std::hex << c.raw;
        EXPECT_EQ(static_cast<std::uint16_t>(qm::ChannelValue(sum, c.samples, true)),
                  c.offsetBinary)
            << std::hex << c.raw;
    }
}

// The product of factor and samples must exceed 10000; the timeout is half of it in whole
// milliseconds, so 255 * 255 = 65025 gives 32512.
TEST(ChannelConversion, TimeoutIsRaisedOnlyAboveTenThousand) {
    const struct {
        int factor, samples;
        bool raised;
        int ms;
    } cases[] = {
        {100, 100, false, 0},    {10001, 1, true, 5000},  {10002, 1, true, 5001},
        {200, 255, true, 25500}, {255, 255, true, 32512}, {0, 255, false, 0},
    };
    for (const auto& c : cases) {
        std::int32_t ms = -1;
        EXPECT_EQ(qm::ConversionTimeout(c.factor, c.samples, &ms), c.raised)
            << c.factor * c.samples;
        if (c.raised) {
            EXPECT_EQ(ms, c.ms);
        }
    }
}

// Adding 4096 makes -2048 and 2048 share the code 0x0800.
TEST(OutputCode, NegativeValuesAdd4096) {
    EXPECT_EQ(qm::OutputCode(-1), 0x0FFF);
    EXPECT_EQ(qm::OutputCode(-2048), 0x0800);
    EXPECT_EQ(qm::OutputCode(2048), 0x0800);
    EXPECT_EQ(qm::OutputCode(4095), 0x0FFF);
    EXPECT_EQ(qm::OutputCode(0), 0x0000);
}

}  // namespace
