// The configuration records that a client writes on the setup channel, checked
// against the one sequence that the module accepts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace devsim {

constexpr std::size_t kConfigRecordCount = 5;

struct RecordCheck {
    std::vector<std::uint8_t> bytes;  // the decoded record, when the hex was readable
    std::vector<std::string> errors;  // empty when the record is the expected one
};

// Decodes one record line (":" then upper-case hex then "\") and checks it as
// record number `index` (0 to 4) of the sequence: count, offset, type, the end
// byte 0xFF, and the data bytes (record 1 carries the new address and the
// setup number; the other data bytes are fixed).
RecordCheck CheckRecordLine(std::string_view line, std::size_t index);

struct FirstRecordValues {
    std::uint32_t address;  // host byte order
    unsigned number;
};

// Address and number of a decoded, well-formed record 1.
std::optional<FirstRecordValues> ValuesOfFirstRecord(const std::vector<std::uint8_t>& record);

}  // namespace devsim
