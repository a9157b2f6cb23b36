/*
 * Checks each line of a five-step record sequence against a fixed table and reads the address and
 * number out of the first record. CheckRecordLine works in stages: framing, hex digits and length
 * each stop the check at once, header and end byte mismatches are gathered together, and the data
 * bytes are compared only when all of that matched. ValuesOfFirstRecord then works on the bytes
 * that the check decoded.
 */
#include "config_records.h"

#include <array>

#include "text_codec.h"

namespace devsim {
namespace {

struct RecordShape {
    std::uint8_t count;
    std::uint16_t offset;
    std::uint8_t type;
};

// The four data records follow on from each other, each offset being the previous offset plus its
// count, up to 0x0060 + 0x18 = 0x0078. The last one has no data.
constexpr std::array<RecordShape, kConfigRecordCount> kSequence{{
    {0x20, 0x0000, 0x10},
    {0x20, 0x0020, 0x10},
    {0x20, 0x0040, 0x10},
    {0x18, 0x0060, 0x10},
    {0x00, 0x0000, 0x01},
}};

// Count, offset high byte, offset low byte and type come before the data.
constexpr std::size_t kHeaderLength = 4;
constexpr std::uint8_t kEndByte = 0xFF;
constexpr unsigned kMaxSetupNumber = 32;

// Expected data byte i of record 1; the address (0-3) and number (6) vary.
int FixedFirstRecordByte(std::size_t i) {
    switch (i) {
        case 16: return 0x4C;
        case 17: return 0x01;
        case 20: return 0xB1;
        case 21: return 0x36;
        case 28: return 0xC0;
        default: return 0x00;
    }
}

std::string ByteText(unsigned value) { return "0x" + HexField(value, 2); }

void CheckData(const std::vector<std::uint8_t>& record, std::size_t index,
               std::vector<std::string>& errors) {
    const std::size_t count = record[0];
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t actual = record[kHeaderLength + i];
        // The address may have any value.
        if (index == 0 && i < 4) continue;
        if (index == 0 && i == 6) {
            if (actual > kMaxSetupNumber)
                errors.push_back("data byte 6 (number) " + ByteText(actual) + " above 32");
            continue;
        }
        // Outside record 1 each data byte has to be zero.
        const int expected = index == 0 ? FixedFirstRecordByte(i) : 0;
        if (actual != expected) {
            errors.push_back("data byte " + std::to_string(i) + " is " + ByteText(actual) +
                             ", expected " + ByteText(static_cast<unsigned>(expected)));
        }
    }
}

}  // namespace

RecordCheck CheckRecordLine(std::string_view line, std::size_t index) {
    RecordCheck check;
    const std::string name = "record " + std::to_string(index + 1) + ": ";
    // Must come before kSequence[index] is read below.
    if (index >= kConfigRecordCount) {
        check.errors.push_back("record " + std::to_string(index + 1) + " beyond the five records");
        return check;
    }
    // The size test comes first because front() and back() need a non-empty view.
    if (line.size() < 2 || line.front() != ':' || line.back() != '\\') {
        check.errors.push_back(name + "not framed by ':' and '\\'");
        return check;
    }
    std::string_view hex = line.substr(1, line.size() - 2);
    if (!IsUpperHex(hex) || hex.size() % 2 != 0) {
        check.errors.push_back(name + "not an even number of upper-case hex digits");
        return check;
    }
    // The result is used without a test, relying on the digit and even-length check above.
    auto bytes = HexDecode(hex);
    check.bytes.assign(bytes->begin(), bytes->end());
    const auto& record = check.bytes;
    // Count 0x20 needs 32 + 4 + 1 = 37 bytes. The minimum is tested first so that record[0]
    // exists.
    if (record.size() < kHeaderLength + 1 || record.size() != record[0] + kHeaderLength + 1u) {
        check.errors.push_back(name + std::to_string(record.size()) +
                               " bytes do not match the count byte");
        return check;
    }
    const RecordShape& shape = kSequence[index];
    const unsigned offset = record[1] * 256u + record[2];
    if (record[0] != shape.count) {
        check.errors.push_back(name + "count " + ByteText(record[0]) + ", expected " +
                               ByteText(shape.count));
    }
    if (offset != shape.offset) {
        check.errors.push_back(name + "offset 0x" + HexField(offset, 4) + ", expected 0x" +
                               HexField(shape.offset, 4));
    }
    if (record[3] != shape.type) {
        check.errors.push_back(name + "type " + ByteText(record[3]) + ", expected " +
                               ByteText(shape.type));
    }
    if (record.back() != kEndByte) {
        check.errors.push_back(name + "end byte " + ByteText(record.back()) + ", expected 0xFF");
    }
    // Data positions mean something only once count and offset are right.
    if (check.errors.empty()) {
        std::vector<std::string> data_errors;
        CheckData(record, index, data_errors);
        for (auto& error : data_errors) check.errors.push_back(name + error);
    }
    return check;
}

// Only the length is tested, and records 2 and 3 are just as long, so the caller must pass record
// 1.
std::optional<FirstRecordValues> ValuesOfFirstRecord(const std::vector<std::uint8_t>& record) {
    if (record.size() != kSequence[0].count + kHeaderLength + 1u) return std::nullopt;
    // Most significant byte first: 01 02 03 04 gives 0x01020304.
    const std::uint32_t address = (std::uint32_t{record[4]} << 24) |
                                  (std::uint32_t{record[5]} << 16) |
                                  (std::uint32_t{record[6]} << 8) | record[7];
    return FirstRecordValues{address, record[kHeaderLength + 6]};
}

}  // namespace devsim
