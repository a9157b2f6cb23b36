// Modbus TCP framing: the 7-byte MBAP header (transaction id, protocol id 0,
// length of what follows, unit id) and the PDU after it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qmgw::modbus {

constexpr std::size_t kHeaderSize = 7;
// The length field counts the unit id and the PDU: 2 (a function code
// alone) to 254 (the longest PDU, 253 bytes).
constexpr int kLengthLow = 2, kLengthHigh = 254;
constexpr std::size_t kLargestFrame = 6 + kLengthHigh;

enum class FrameStatus {
    Incomplete,  // more bytes are needed
    Complete,    // a frame of `size` bytes stands at the start
    Broken,      // a protocol id other than 0 or a length outside 2..254: close
};

struct FrameCut {
    FrameStatus status;
    std::size_t size;  // Complete: the frame's size
};

// Looks at the bytes received so far on a connection.
FrameCut CutFrame(const std::uint8_t* data, std::size_t size);

// Exception codes.
enum class Exception : std::uint8_t {
    IllegalFunction = 0x01,
    IllegalAddress = 0x02,
    IllegalValue = 0x03,
    DeviceFailure = 0x04,
    PathUnavailable = 0x0A,
    TargetFailedToRespond = 0x0B,
};

// A whole answer frame: header with `transaction` and `unit`, then `pdu`.
std::vector<std::uint8_t> AnswerFrame(std::uint16_t transaction, std::uint8_t unit,
                                      const std::vector<std::uint8_t>& pdu);
std::vector<std::uint8_t> ExceptionFrame(std::uint16_t transaction, std::uint8_t unit,
                                         std::uint8_t function, Exception code);

}  // namespace qmgw::modbus
