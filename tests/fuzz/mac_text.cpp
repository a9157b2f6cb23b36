// ParseMacText on arbitrary texts, against a decoder written here from the
// format: 17 characters, six pairs of upper-case hex digits, five equal
// separators (all '-' or all ':'). Refusals leave six zero bytes; the parser
// must never read past the terminating NUL.
#include <memory>

#include "fuzz_support.h"
#include "text/argument_texts.h"

namespace {

constexpr std::size_t kLongestText = 24;

int DigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The expected six bytes, or false (out untouched) when the text is no
// hardware address.
bool Decode(const std::string& text, std::uint8_t* out) {
    std::uint8_t bytes[6];
    if (text.size() != 17) return false;
    const char separator = text[2];
    if (separator != '-' && separator != ':') return false;
    for (int i = 0; i < 6; ++i) {
        const int high = DigitValue(text[3 * i]);
        const int low = DigitValue(text[3 * i + 1]);
        if (high < 0 || low < 0) return false;
        if (i < 5 && text[3 * i + 2] != separator) return false;
        bytes[i] = static_cast<std::uint8_t>(high * 16 + low);
    }
    std::memcpy(out, bytes, 6);
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    qmfuzz::Input input(data, size);
    const std::string text = input.Text(kLongestText);
    const std::unique_ptr<char[]> exact = qmfuzz::ExactCString(text);

    std::uint8_t expected[6] = {};
    const bool valid = Decode(text, expected);
    std::uint8_t out[6];
    std::memset(out, 0xA5, sizeof(out));
    const int result = qm::ParseMacText(exact.get(), out);

    QMFUZZ_CHECK(result == (valid ? 0 : -1), "result %d for \"%s\"", result, text.c_str());
    QMFUZZ_CHECK(std::memcmp(out, expected, 6) == 0,
                 "bytes %02X %02X %02X %02X %02X %02X for \"%s\"", out[0], out[1], out[2], out[3],
                 out[4], out[5], text.c_str());
    return 0;
}
