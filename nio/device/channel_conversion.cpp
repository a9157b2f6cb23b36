/*
 * Turns raw device numbers into caller values and back, as pure arithmetic with no shared state.
 * For input, SignedChannelSum gives the signed total that ChannelValue averages; for output,
 * OutputCode prepares one code for a write request.
 */
#include "device/channel_conversion.h"

namespace qm {

// The subtraction wraps the upper part of the 24-bit range below zero: 0xFFFFFF becomes -1, while
// 0x807FFF stays positive at 8421375.
std::int32_t SignedChannelSum(std::uint32_t raw) {
    constexpr std::uint32_t kNegativeFrom = 0x808000;
    return raw >= kNegativeFrom ? static_cast<std::int32_t>(raw) - 0x1000000
                                : static_cast<std::int32_t>(raw);
}

// sample_count must not be 0, since the quotient would then have no int32 value. A sum of -7 over
// 2 samples gives -3.5, then -4.0 after the half step, so -4.
std::int16_t ChannelValue(std::int32_t sum, int sample_count, bool offset_binary) {
    double average = static_cast<double>(sum) / sample_count;
    average += average > 0 ? 0.5 : -0.5;
    // |sum| < 2^24, so the truncated value always fits an int32.
    const std::int32_t whole = static_cast<std::int32_t>(average);
    std::uint16_t bits = static_cast<std::uint16_t>(whole & 0xFFFF);
    // Adding 32768 modulo 65536 flips the top bit: -4 is 0xFFFC and becomes 0x7FFC, 32764.
    if (offset_binary) bits = static_cast<std::uint16_t>(bits + 32768);
    return static_cast<std::int16_t>(bits);
}

bool ConversionTimeout(int timing_factor, int sample_count, std::int32_t* timeout_ms) {
    const int product = timing_factor * sample_count;
    // At 10000 or below *timeout_ms is left untouched, so the caller keeps its own timeout; 255 x
    // 255 = 65025 gives 32512.
    if (product <= 10000) return false;
    *timeout_ms = product / 2;
    return true;
}

// Negative values take the upper half of the 12 bits: -1 becomes 4095, and -2048 becomes 2048, the
// same code as the value 2048.
std::uint16_t OutputCode(std::int16_t value) {
    return static_cast<std::uint16_t>(value < 0 ? value + 4096 : value);
}

}  // namespace qm
