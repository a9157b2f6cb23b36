#include "address_text.h"

#include <cctype>

namespace qmnio {

bool isDottedIpv4(const std::string &text) {
    int octets = 0;
    std::size_t pos = 0;
    while (true) {
        std::size_t start = pos;
        int value = 0;
        while (pos < text.size() && std::isdigit(static_cast<unsigned char>(text[pos]))) {
            value = value * 10 + (text[pos] - '0');
            if (value > 255) return false;
            ++pos;
        }
        std::size_t digits = pos - start;
        if (digits == 0 || (digits > 1 && text[start] == '0')) return false;
        ++octets;
        if (pos == text.size()) return octets == 4;
        if (text[pos] != '.' || octets == 4) return false;
        ++pos;
    }
}

std::optional<std::string> normalisedMac(const std::string &text) {
    if (text.size() != 17) return std::nullopt;
    const char separator = text[2];
    if (separator != '-' && separator != ':') return std::nullopt;
    std::string upper = text;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned char ch = static_cast<unsigned char>(text[i]);
        if (i % 3 == 2) {
            if (ch != static_cast<unsigned char>(separator)) return std::nullopt;
        } else {
            if (!std::isxdigit(ch)) return std::nullopt;
            upper[i] = static_cast<char>(std::toupper(ch));
        }
    }
    return upper;
}

} // namespace qmnio
