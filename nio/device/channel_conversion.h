#pragma once

#include <cstdint>

namespace qm {

// Raw 24-bit channel sum to its signed value: 0x808000 and above are negative.
std::int32_t SignedChannelSum(std::uint32_t raw);

// Average of the sum over sample_count, rounded half away from zero, kept as
// its low 16 bits (no saturation), in offset binary when asked.
std::int16_t ChannelValue(std::int32_t sum, int sample_count, bool offset_binary);

// Reply timeout of the conversion exchange for a given settings product.
bool ConversionTimeout(int timing_factor, int sample_count, std::int32_t* timeout_ms);

// 12-bit output code of an output value in -2048..4095.
std::uint16_t OutputCode(std::int16_t value);

}  // namespace qm
