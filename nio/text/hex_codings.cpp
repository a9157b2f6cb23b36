// Hex codings of device fields. The readers do not validate: they decode any
// characters by fixed arithmetic, because devices have been read this way
// (a blank counts as a zero digit in front, and as "no value" behind).
#include "text/hex_codings.h"

namespace qm {
namespace {

constexpr char kBlank = ' ';

int DigitCount(char ch) { return static_cast<signed char>(ch) < 58 ? ch - 48 : ch - 55; }

}  // namespace

int NotHexDigit(char ch) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')) return 0;
    return 99;
}

char HexDigitChar(int n) {
    const signed char v = static_cast<signed char>(n);
    return static_cast<char>(v < 10 ? v + 48 : v + 55);
}

std::uint8_t HexTextToByte(const char* p) {
    const std::uint8_t high =
        static_cast<std::uint8_t>((p[0] == kBlank ? 0 : DigitCount(p[0])) * 16);
    if (p[1] == kBlank) return 0;
    return static_cast<std::uint8_t>(high + DigitCount(p[1]));
}

int HexTextToWord(const char* p) { return HexTextToByte(p) * 256 + HexTextToByte(p + 2); }

void HexByteToText(char* dst, std::uint8_t value) {
    dst[0] = HexDigitChar(value >> 4);
    dst[1] = HexDigitChar(value & 0x0F);
}

}  // namespace qm
