/*
 * Builds a JSON object piece by piece in a buffer that it never enlarges. Begin starts over and
 * writes the time, then come keys each followed by a value or an array, and End closes the object.
 * The flag first_ decides where commas go, and overflowed_ records that something did not fit,
 * which makes the text unusable until the next Begin.
 */
#include "payload_writer.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "time_text.h"

namespace qmgw {

void PayloadWriter::Put(char c) {
    if (used_ < buffer_.size())
        buffer_[used_++] = c;
    else
        overflowed_ = true;
}

void PayloadWriter::Put(const char* text, std::size_t length) {
    // used_ never exceeds the size, so the subtraction cannot wrap. A piece that does not fit is
    // left out whole.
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

void PayloadWriter::Begin(std::chrono::system_clock::time_point time) {
    used_ = 0;
    overflowed_ = false;
    first_ = true;
    Put('{');
    Key("time");
    char text[kIsoTimeLength];
    WriteIsoTime(time, text);
    Put('"');
    Put(text, kIsoTimeLength);
    Put('"');
    // The time was written without Separate, so the flag is cleared by hand to give the next key
    // its comma.
    first_ = false;
}

// The key is copied without escaping, so it must hold no quotes, backslashes or control
// characters.
void PayloadWriter::Key(const char* key) {
    Separate();
    Put('"');
    Put(key, std::strlen(key));
    Put("\":", 2);
    first_ = true;  // the value follows without a comma
}

void PayloadWriter::Whole(long value) {
    Separate();
    // Enough for a 64-bit value: at most 19 digits and a sign.
    char text[24];
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    Put(text, static_cast<std::size_t>(end - text));
}

void PayloadWriter::Fixed(double value, int decimals) {
    Separate();
    // JSON has no notation for NaN or infinity.
    if (!std::isfinite(value)) {
        Put("null", 4);
        return;
    }
    // Rounded first, so that -0.04 with one decimal gives 0.0, not -0.0.
    const double scale = std::pow(10.0, decimals);
    double rounded = std::round(value * scale) / scale;
    // Negative zero compares equal to 0, so this assignment removes its sign.
    if (rounded == 0) rounded = 0;
    char text[64];
    // Fixed notation up to 1e15; beyond, the shortest exact form (JSON takes
    // exponents too).
    const auto result =
        std::fabs(rounded) < 1e15
            ? std::to_chars(text, text + sizeof text, rounded, std::chars_format::fixed, decimals)
            : std::to_chars(text, text + sizeof text, rounded);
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

// The array was itself a value, so whatever follows it needs a comma.
void PayloadWriter::EndArray() {
    Put(']');
    first_ = false;
}

void PayloadWriter::End() {
    Put('}');
    first_ = false;
}

}  // namespace qmgw
