/*
 * Cuts Modbus TCP frames out of a received byte stream and builds the answers to them. Multi-byte
 * header fields are big-endian in both directions.
 */
#include "modbus/frame.h"

namespace qmgw::modbus {

FrameCut CutFrame(const std::uint8_t* data, std::size_t size) {
    // Checked as soon as four bytes are there, so a peer speaking another protocol is turned away
    // without waiting for a length.
    if (size >= 4 && (data[2] != 0 || data[3] != 0)) return {FrameStatus::Broken, 0};
    if (size < 6) return {FrameStatus::Incomplete, 0};
    const int length = data[4] << 8 | data[5];
    if (length < kLengthLow || length > kLengthHigh) return {FrameStatus::Broken, 0};
    // The length counts from the unit id on, so the six bytes before it are added: a length of 6
    // makes a frame of 12 bytes.
    const std::size_t whole = 6 + static_cast<std::size_t>(length);
    if (size < whole) return {FrameStatus::Incomplete, 0};
    return {FrameStatus::Complete, whole};
}

std::vector<std::uint8_t> AnswerFrame(std::uint16_t transaction, std::uint8_t unit,
                                      const std::vector<std::uint8_t>& pdu) {
    const std::size_t length = pdu.size() + 1;
    std::vector<std::uint8_t> frame;
    frame.reserve(kHeaderSize + pdu.size());
    for (const std::uint32_t byte :
         {static_cast<std::uint32_t>(transaction >> 8),
          static_cast<std::uint32_t>(transaction & 0xFF), 0u, 0u,
          static_cast<std::uint32_t>(length >> 8), static_cast<std::uint32_t>(length & 0xFF),
          static_cast<std::uint32_t>(unit)})
        frame.push_back(static_cast<std::uint8_t>(byte));
    for (const std::uint8_t byte : pdu) frame.push_back(byte);
    return frame;
}

std::vector<std::uint8_t> ExceptionFrame(std::uint16_t transaction, std::uint8_t unit,
                                         std::uint8_t function, Exception code) {
    // The high bit marks an exception: function 0x03 with IllegalAddress gives the PDU 83 02.
    return AnswerFrame(
        transaction, unit,
        {static_cast<std::uint8_t>(function | 0x80), static_cast<std::uint8_t>(code)});
}

}  // namespace qmgw::modbus
