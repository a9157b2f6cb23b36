#include "text/dotted_address.h"

namespace qm {
namespace {

bool IsDigit(char ch) { return ch >= '0' && ch <= '9'; }

std::uint32_t ToNetworkOrder(std::uint32_t value) {
    std::uint32_t out = 0;
    auto* bytes = reinterpret_cast<unsigned char*>(&out);
    bytes[0] = static_cast<unsigned char>(value >> 24);
    bytes[1] = static_cast<unsigned char>(value >> 16);
    bytes[2] = static_cast<unsigned char>(value >> 8);
    bytes[3] = static_cast<unsigned char>(value);
    return out;
}

}  // namespace

bool HasLeadingZeroPart(const char* text) {
    if (text == nullptr) return false;
    const char* part = text;
    for (const char* p = text;; ++p) {
        if (*p == '.' || *p == '\0') {
            bool digitsOnly = p > part;
            for (const char* q = part; q < p; ++q) digitsOnly = digitsOnly && IsDigit(*q);
            if (digitsOnly && p - part > 1 && part[0] == '0') return true;
            if (*p == '\0') return false;
            part = p + 1;
        }
    }
}

std::uint32_t ParseDottedText(const char* text) {
    if (text == nullptr || HasLeadingZeroPart(text)) return kAddressNone;
    std::uint32_t parts[4] = {};
    int count = 0;
    const char* p = text;
    for (;;) {
        if (!IsDigit(*p) || count == 4) return kAddressNone;
        std::uint64_t value = 0;
        while (IsDigit(*p)) {
            value = value * 10 + static_cast<std::uint64_t>(*p - '0');
            if (value > 0xFFFFFFFFull) return kAddressNone;
            ++p;
        }
        parts[count++] = static_cast<std::uint32_t>(value);
        if (*p == '\0') break;
        if (*p != '.') return kAddressNone;
        ++p;
    }
    // Every part but the last is one octet; the last fills what is left.
    for (int i = 0; i + 1 < count; ++i) {
        if (parts[i] > 0xFF) return kAddressNone;
    }
    const int lastBits = 8 * (5 - count);
    const std::uint32_t last = parts[count - 1];
    if (lastBits < 32 && last >> lastBits != 0) return kAddressNone;
    std::uint32_t value = last;
    for (int i = 0; i + 1 < count; ++i) value |= parts[i] << (24 - 8 * i);
    return ToNetworkOrder(value);
}

void FormatDottedText(std::uint32_t address, char* text16) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(&address);
    char* out = text16;
    for (int i = 0; i < 4; ++i) {
        const unsigned v = bytes[i];
        if (v >= 100) *out++ = static_cast<char>('0' + v / 100);
        if (v >= 10) *out++ = static_cast<char>('0' + v / 10 % 10);
        *out++ = static_cast<char>('0' + v % 10);
        *out++ = i < 3 ? '.' : '\0';
    }
}

}  // namespace qm
