/*
 * Builds JSON by appending to a fixed buffer, with one flag, first_, deciding where commas go.
 * Keys, numbers and array openings pass through Separate, which writes a comma unless the flag is
 * set; Key and BeginArray set it again so that what follows stands bare. Calls must follow the
 * order of the JSON: Begin, a Key before its value, End last. Text that does not fit is dropped
 * and marks an overflow that lasts until the next Clear, so Overflowed has to be checked before
 * Text is used.
 */
#include "core/payload_writer.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "core/time_text.h"

namespace qmgw {

void PayloadWriter::Put(char c) {
    if (used_ < buffer_.size())
        buffer_[used_++] = c;
    else
        overflowed_ = true;
}

void PayloadWriter::Put(const char* text, std::size_t length) {
    // The subtraction cannot wrap, as used_ never exceeds the buffer's size. A piece that does not
    // fit is left out whole, but shorter ones after it may still be added.
    if (length > buffer_.size() - used_) {
        overflowed_ = true;
        return;
    }
    std::memcpy(buffer_.data() + used_, text, length);
    used_ += length;
}

void PayloadWriter::Separate() {
    if (!first_) Put(',');
    first_ = false;
}

void PayloadWriter::Clear() {
    used_ = 0;
    overflowed_ = false;
    first_ = true;
}

void PayloadWriter::Begin(std::chrono::system_clock::time_point time) {
    Clear();
    Put('{');
    Key("time");
    char text[kIsoTimeLength];
    WriteIsoTime(time, text);
    Put('"');
    Put(text, kIsoTimeLength);
    Put('"');
    // The time goes out through Put, not Separate, so the flag set by Key is cleared here;
    // otherwise the next key would lack its comma.
    first_ = false;
}

void PayloadWriter::Key(const char* key) {
    Separate();
    Put('"');
    Put(key, std::strlen(key));
    Put("\":", 2);
    first_ = true;  // the value follows without a comma
}

void PayloadWriter::Whole(long value) {
    Separate();
    char text[24];
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    Put(text, static_cast<std::size_t>(end - text));
}

void PayloadWriter::Fixed(double value, int decimals) {
    Separate();
    static constexpr long long kPowers[] = {1,         10,         100,         1000,
                                            10000,     100000,     1000000,     10000000,
                                            100000000, 1000000000, 10000000000, 100000000000};
    constexpr int kMaxDecimals = static_cast<int>(sizeof kPowers / sizeof kPowers[0]) - 1;
    // Decimals outside 0 to 11 would index past the table, so they give null as well.
    if (!std::isfinite(value) || decimals < 0 || decimals > kMaxDecimals) {
        Put("null", 4);
        return;
    }
    // In whole units of the last decimal, rounded half away from zero: the
    // digits come from integers (no -0.0, and much cheaper than a
    // floating-point conversion).
    const double units = value * static_cast<double>(kPowers[decimals]);
    char text[64];
    if (std::fabs(units) < 1e15) {
        const long long whole = std::llround(units);
        const unsigned long long magnitude = whole < 0
                                                 ? 0ULL - static_cast<unsigned long long>(whole)
                                                 : static_cast<unsigned long long>(whole);
        const unsigned long long scale = static_cast<unsigned long long>(kPowers[decimals]);
        char* out = text;
        // The sign comes from the rounded number: -0.04 with one decimal rounds to 0 units and is
        // written "0.0".
        if (whole < 0) *out++ = '-';
        out = std::to_chars(out, text + sizeof text, magnitude / scale).ptr;
        if (decimals > 0) {
            *out++ = '.';
            char digits[24];
            char* end = std::to_chars(digits, digits + sizeof digits, magnitude % scale).ptr;
            const std::size_t length = static_cast<std::size_t>(end - digits);
            // to_chars gives no leading zeros, so they are added: 1.05 with three decimals is 1050
            // units, split into 1 and 50, and becomes "1.050".
            for (std::size_t i = length; i < static_cast<std::size_t>(decimals); ++i) *out++ = '0';
            std::memcpy(out, digits, length);
            out += length;
        }
        Put(text, static_cast<std::size_t>(out - text));
        return;
    }
    // Beyond: the shortest exact form (JSON takes exponents too).
    const auto result = std::to_chars(text, text + sizeof text, value);
    if (result.ec != std::errc()) {
        Put("null", 4);
        return;
    }
    Put(text, static_cast<std::size_t>(result.ptr - text));
}

void PayloadWriter::BeginArray() {
    Separate();
    Put('[');
    first_ = true;
}

void PayloadWriter::EndArray() {
    Put(']');
    // After an empty array the flag is still set; the next key needs its comma all the same.
    first_ = false;
}

void PayloadWriter::End() {
    Put('}');
    first_ = false;
}

}  // namespace qmgw
