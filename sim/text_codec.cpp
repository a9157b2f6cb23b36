/*
 * Converts between raw bytes or integers and the text that stands for them. Decoders answer
 * malformed input with nullopt and never a partial result, while encoders have no failure path.
 * Hex output draws on one digit table, and hex input goes through HexValue, whose -1 marks a
 * non-digit that callers must test before doing arithmetic. Dotted addresses and plain decimal
 * numbers share ParseDecimalDigits. No state is kept, so calls may come in any order.
 */
#include "text_codec.h"

#include <cstdio>

namespace devsim {
namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

}  // namespace

std::string HexEncode(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() * 2);
    // The unsigned type matters where char is signed: 0xFE would be negative there and b >> 4
    // would index before the table. As unsigned it gives 15 and 14, hence "FE".
    for (unsigned char b : bytes) {
        out += kHexDigits[b >> 4];
        out += kHexDigits[b & 0x0F];
    }
    return out;
}

std::string HexEncodeSpaced(std::string_view bytes) {
    std::string out;
    for (unsigned char b : bytes) {
        if (!out.empty()) out += ' ';
        out += kHexDigits[b >> 4];
        out += kHexDigits[b & 0x0F];
    }
    return out;
}

std::optional<std::string> HexDecode(std::string_view hex) {
    if (hex.size() % 2 != 0) return std::nullopt;
    std::string out;
    out.reserve(hex.size() / 2);
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        int high = HexValue(hex[i]);
        int low = HexValue(hex[i + 1]);
        // Checked before combining, since a -1 would blend into a plausible but wrong byte.
        if (high < 0 || low < 0) return std::nullopt;
        out += static_cast<char>(high * 16 + low);
    }
    return out;
}

bool IsUpperHex(std::string_view text) {
    for (char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
    }
    return true;
}

std::optional<std::uint32_t> ParseUpperHex(std::string_view text) {
    // Eight digits fill 32 bits exactly ("FFFFFFFF"), so the sum below cannot overflow. Empty text
    // needs its own test because IsUpperHex is true for it.
    if (text.empty() || text.size() > 8 || !IsUpperHex(text)) return std::nullopt;
    std::uint32_t value = 0;
    for (char c : text) value = value * 16 + static_cast<std::uint32_t>(HexValue(c));
    return value;
}

std::optional<std::uint32_t> ParseDecimalDigits(std::string_view text) {
    // Nine digits reach at most 999999999, which fits; ten could wrap, as 4294967296 would to 0.
    // Leading zeros count towards the limit.
    if (text.empty() || text.size() > 9) return std::nullopt;
    std::uint32_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint32_t>(c - '0');
    }
    return value;
}

std::string HexField(std::uint32_t value, int width) {
    std::string out(static_cast<std::size_t>(width), '0');
    // Fills from the right, so digits beyond the width are lost at the high end: 0x1234 with width
    // 2 gives "34".
    for (int i = width - 1; i >= 0; --i) {
        out[static_cast<std::size_t>(i)] = kHexDigits[value & 0x0F];
        value >>= 4;
    }
    return out;
}

std::string EscapeBytes(std::string_view bytes) {
    std::string out;
    for (unsigned char b : bytes) {
        switch (b) {
            case '\r': out += "\\r"; break;
            case '\n': out += "\\n"; break;
            case '\t': out += "\\t"; break;
            case '\\': out += "\\\\"; break;
            case '"': out += "\\\""; break;
            default:
                if (b >= 0x20 && b < 0x7F) {
                    out += static_cast<char>(b);
                } else {
                    out += "\\x";
                    out += kHexDigits[b >> 4];
                    out += kHexDigits[b & 0x0F];
                }
        }
    }
    return out;
}

std::optional<MacAddress> ParseMac(std::string_view text) {
    // Six digit pairs and five separators make 17, which keeps every index below in range.
    if (text.size() != 17) return std::nullopt;
    const char separator = text[2];
    if (separator != '-' && separator != ':') return std::nullopt;
    MacAddress mac{};
    for (std::size_t i = 0; i < 6; ++i) {
        const std::size_t at = i * 3;
        // Pair i starts at i * 3, so separators sit at 2, 5, 8, 11 and 14; mixing '-' and ':' is
        // refused.
        if (i > 0 && text[at - 1] != separator) return std::nullopt;
        int high = HexValue(text[at]);
        int low = HexValue(text[at + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        mac[i] = static_cast<std::uint8_t>(high * 16 + low);
    }
    return mac;
}

std::string FormatMac(const MacAddress& mac, char separator) {
    std::string out;
    for (std::size_t i = 0; i < mac.size(); ++i) {
        if (i > 0) out += separator;
        out += HexField(mac[i], 2);
    }
    return out;
}

std::optional<std::uint32_t> ParseIpv4(std::string_view text) {
    std::uint32_t address = 0;
    std::size_t start = 0;
    for (int octet = 0; octet < 4; ++octet) {
        std::size_t end = text.find('.', start);
        if (octet == 3) {
            // A dot after the third one means a fifth part.
            if (end != std::string_view::npos) return std::nullopt;
            end = text.size();
        } else if (end == std::string_view::npos) {
            return std::nullopt;
        }
        std::string_view digits = text.substr(start, end - start);
        if (digits.size() > 3) return std::nullopt;
        auto value = ParseDecimalDigits(digits);
        if (!value || *value > 255) return std::nullopt;
        address = (address << 8) | *value;
        start = end + 1;
    }
    return address;
}

std::string FormatIpv4(std::uint32_t address) {
    char text[16];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", (address >> 24) & 0xFF, (address >> 16) & 0xFF,
                  (address >> 8) & 0xFF, address & 0xFF);
    return text;
}

std::optional<std::uint32_t> ParseNumber(std::string_view text) {
    // A bare "0x" falls through to the decimal parser and fails there at the 'x'. A leading zero
    // alone does not mean octal: "010" is 10.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        if (text.empty() || text.size() > 8) return std::nullopt;
        std::uint32_t value = 0;
        for (char c : text) {
            int digit = HexValue(c);
            if (digit < 0) return std::nullopt;
            value = value * 16 + static_cast<std::uint32_t>(digit);
        }
        return value;
    }
    return ParseDecimalDigits(text);
}

}  // namespace devsim
