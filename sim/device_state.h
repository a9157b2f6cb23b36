// Everything the simulated devices behind one network module remember. The
// protocol handlers change it on request; the control interface lets tests set
// and read it directly.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace devsim {

constexpr std::size_t kAnalogInputChannels = 8;
constexpr std::size_t kAnalogOutputChannels = 4;
constexpr std::size_t kFirmwareTextLength = 20;
constexpr std::uint32_t kMaxChannelSum = 0xFFFFFF;  // 24-bit raw sums
constexpr std::uint16_t kMaxOutputCode = 0x0FFF;    // 12-bit output codes

// Pin byte of the pin I/O models: bits 0 and 1 are the inputs, bit 2 the output.
// Bits 3-7 are kept as set, so that tests can make the module report them.
constexpr std::uint8_t kPinInput1 = 0x01;
constexpr std::uint8_t kPinInput2 = 0x02;
constexpr std::uint8_t kPinOutput = 0x04;

struct AnalogInputState {
    // The four bytes of the settings reply, in reply order.
    std::uint8_t offset_binary = 0;
    std::uint8_t other_setting = 0;
    std::uint8_t timing_factor = 10;
    std::uint8_t sample_count = 10;
    // Written by their commands, reported by no reply; kept for inspection.
    std::uint8_t range = 0;
    std::uint8_t scan_speed = 0;
    std::uint8_t channel_interval = 1;
    // Raw 24-bit sums of the conversion reply, channel 1 first. The defaults
    // (10 x channel number) average to the channel number at 10 samples, so a
    // swapped channel shows at once.
    std::array<std::uint32_t, kAnalogInputChannels> sums{10, 20, 30, 40, 50, 60, 70, 80};
};

struct AnalogOutputState {
    std::array<std::uint16_t, kAnalogOutputChannels> codes{};
    std::uint8_t offset_binary = 0;
};

struct DeviceState {
    AnalogInputState analog_in;
    AnalogOutputState analog_out;
    std::uint8_t digital_out = 0;
    std::uint8_t digital_in = 0;
    std::uint8_t pins = 0;
    std::string firmware = "DEVSIM FW Ver 1.00.0";  // exactly kFirmwareTextLength
};

}  // namespace devsim
