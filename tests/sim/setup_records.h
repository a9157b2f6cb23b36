// The client's side of a setup session, written out for the tests: the five
// record lines for an address and a number, and a complete session.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "net_client.h"

namespace simtest {

inline std::string RecordLine(const std::vector<std::uint8_t>& record) {
    static const char digits[] = "0123456789ABCDEF";
    std::string line = ":";
    for (std::uint8_t b : record) {
        line += digits[b >> 4];
        line += digits[b & 0x0F];
    }
    return line + "\\";
}

inline std::vector<std::string> RecordLines(std::array<std::uint8_t, 4> address,
                                            std::uint8_t number = 0) {
    std::vector<std::uint8_t> first(37, 0);
    first[0] = 0x20;
    first[3] = 0x10;
    for (int i = 0; i < 4; ++i) first[4 + i] = address[i];
    first[4 + 6] = number;
    first[4 + 16] = 0x4C;
    first[4 + 17] = 0x01;
    first[4 + 20] = 0xB1;
    first[4 + 21] = 0x36;
    first[4 + 28] = 0xC0;
    first[36] = 0xFF;
    std::vector<std::string> lines{RecordLine(first)};
    for (auto [count, offset] : {std::pair{0x20, 0x20}, {0x20, 0x40}, {0x18, 0x60}}) {
        std::vector<std::uint8_t> record(static_cast<std::size_t>(count) + 5, 0);
        record[0] = static_cast<std::uint8_t>(count);
        record[2] = static_cast<std::uint8_t>(offset);
        record[3] = 0x10;
        record.back() = 0xFF;
        lines.push_back(RecordLine(record));
    }
    lines.push_back(RecordLine({0x00, 0x00, 0x00, 0x01, 0xFF}));
    return lines;
}

// Runs a session on a connected client the way a client library does: opening
// data, "M", "S0" and CR, the lines, "RS" and CR. Returns what the module did
// afterwards within end_wait_ms (a complete session ends with its hang-up).
inline Received RunSetupSession(TcpClient& client, const std::vector<std::string>& lines,
                                int end_wait_ms = 2000) {
    client.Read(4, 2000);  // opening data
    client.Send("M");
    client.Read(4, 2000);  // answer to "M"
    client.Send("S0");
    client.Send("\r");
    for (const std::string& line : lines) client.Send(line);
    client.Send("RS");
    client.Send("\r");
    return client.ReadToEnd(end_wait_ms);
}

}  // namespace simtest
