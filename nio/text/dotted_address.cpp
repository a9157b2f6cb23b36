/*
 * Converts between dotted text and IPv4 values in network byte order, and classifies texts that
 * look like addresses. The parser collects the octets in an ordinary integer and reorders them
 * only at the end; the formatter reads the bytes straight from memory.
 */
#include "text/dotted_address.h"

#include "text/host_text_rule.h"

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
        // The terminating NUL closes the last part just as a dot closes the others, so that part
        // is tested before the loop ends.
        if (*p == '.' || *p == '\0') {
            bool digitsOnly = p > part;
            for (const char* q = part; q < p; ++q) digitsOnly = digitsOnly && IsDigit(*q);
            // A lone "0" passes because of the length test, and "0A" because it is not all digits.
            if (digitsOnly && p - part > 1 && part[0] == '0') return true;
            if (*p == '\0') return false;
            part = p + 1;
        }
    }
}

bool OnlyDigitsAndDots(const char* text) {
    if (text == nullptr) return false;
    for (const char* p = text; *p != '\0'; ++p) {
        if (!IsDigit(*p) && *p != '.') return false;
    }
    // An empty text also gets here and counts as true.
    return true;
}

bool ParseDottedText(const char* text, std::uint32_t* address) {
    if (text == nullptr) return false;
    std::uint32_t value = 0;
    const char* p = text;
    static_assert(QM_HOST_TEXT_DOTTED_PARTS == 4 && QM_HOST_TEXT_PART_MAX == 255,
                  "an IPv4 address is four octets");
    for (int part = 0; part < QM_HOST_TEXT_DOTTED_PARTS; ++part) {
        if (part > 0 && *p++ != '.') return false;
        if (!IsDigit(*p)) return false;
        // At most three digits, no leading zero, at most 255.
        if (p[0] == '0' && IsDigit(p[1])) return false;
        unsigned octet = 0;
        int digits = 0;
        // Stopping after a fourth digit is enough to refuse the part and keeps octet from
        // overflowing on long digit runs.
        for (; IsDigit(*p) && digits < 4; ++p, ++digits)
            octet = octet * 10 + static_cast<unsigned>(*p - '0');
        if (digits > 3 || octet > QM_HOST_TEXT_PART_MAX) return false;
        value = value << 8 | octet;
    }
    if (*p != '\0') return false;
    *address = ToNetworkOrder(value);
    return true;
}

void FormatDottedText(std::uint32_t address, char* text16) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(&address);
    char* out = text16;
    for (int i = 0; i < 4; ++i) {
        const unsigned v = bytes[i];
        if (v >= 100) *out++ = static_cast<char>('0' + v / 100);
        // The tens digit depends on the whole value, so 105 keeps its middle zero while 7 gets no
        // padding.
        if (v >= 10) *out++ = static_cast<char>('0' + v / 10 % 10);
        *out++ = static_cast<char>('0' + v % 10);
        *out++ = i < 3 ? '.' : '\0';
    }
}

}  // namespace qm
