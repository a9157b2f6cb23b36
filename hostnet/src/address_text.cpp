/*
 * Converts IPv4 and hardware addresses between text and binary form, and words a complaint about
 * an address at the edge of a subnet. IPv4 values are in host order, the first octet in the top
 * byte, so masks and shifts apply to them directly. The parsers answer malformed text with an
 * empty optional. dottedValue and normalisedMac first run the strict check of isDottedIpv4 and
 * parseMac, so their own loops convert without further tests.
 */
#include "hostnet/address_text.h"

#include <cctype>
#include <cstdio>

namespace hostnet {
namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

int prefixLength(std::uint32_t netmask) {
    int length = 0;
    while (length < 32 && (netmask & (0x80000000u >> length))) ++length;
    return length;
}

}  // namespace

bool isDottedIpv4(const std::string& text) {
    int octets = 0;
    std::size_t pos = 0;
    while (true) {
        std::size_t start = pos;
        int value = 0;
        while (pos < text.size() && std::isdigit(static_cast<unsigned char>(text[pos]))) {
            value = value * 10 + (text[pos] - '0');
            // Tested after every digit, so a long run of digits is refused before value can
            // overflow.
            if (value > 255) return false;
            ++pos;
        }
        std::size_t digits = pos - start;
        // Refuses an empty part, as in "1..2.3", and a leading zero, as in "01"; a lone "0"
        // passes.
        if (digits == 0 || (digits > 1 && text[start] == '0')) return false;
        ++octets;
        if (pos == text.size()) return octets == 4;
        if (text[pos] != '.' || octets == 4) return false;
        ++pos;
    }
}

std::optional<std::uint32_t> dottedValue(const std::string& text) {
    if (!isDottedIpv4(text)) return std::nullopt;
    std::uint32_t value = 0;
    std::uint32_t octet = 0;
    for (char c : text) {
        if (c == '.') {
            value = (value << 8) | octet;
            octet = 0;
        } else {
            octet = octet * 10 + static_cast<std::uint32_t>(c - '0');
        }
    }
    return (value << 8) | octet;
}

std::string dottedAddress(std::uint32_t hostOrder) {
    return std::to_string(hostOrder >> 24) + "." + std::to_string((hostOrder >> 16) & 0xFF) + "." +
           std::to_string((hostOrder >> 8) & 0xFF) + "." + std::to_string(hostOrder & 0xFF);
}

std::optional<MacBytes> parseMac(const std::string& text) {
    // Six pairs and five separators; this also keeps every index below within the text.
    if (text.size() != 17) return std::nullopt;
    const char separator = text[2];
    if (separator != '-' && separator != ':') return std::nullopt;
    MacBytes mac;
    for (std::size_t i = 0; i < 6; ++i) {
        const int high = hexValue(text[3 * i]);
        const int low = hexValue(text[3 * i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        // The last pair has no separator after it. Mixing '-' and ':' is refused.
        if (i < 5 && text[3 * i + 2] != separator) return std::nullopt;
        mac[i] = static_cast<std::uint8_t>(high * 16 + low);
    }
    return mac;
}

std::string macText(const MacBytes& mac) {
    char text[18];
    std::snprintf(text, sizeof text, "%02X-%02X-%02X-%02X-%02X-%02X", mac[0], mac[1], mac[2],
                  mac[3], mac[4], mac[5]);
    return text;
}

std::optional<std::string> normalisedMac(const std::string& text) {
    if (!parseMac(text)) return std::nullopt;
    // Works on the text, not on the parsed bytes, so the caller's separator survives.
    std::string upper = text;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return upper;
}

std::string subnetEdgeProblem(std::uint32_t ip, std::uint32_t interfaceAddress,
                              std::uint32_t netmask) {
    // A /31 or /32 has no network and broadcast address of its own.
    if (netmask >= 0xFFFFFFFEu) return {};
    const std::uint32_t network = interfaceAddress & netmask;
    const char* which = nullptr;
    if (ip == network) which = "network";
    if (ip == (network | ~netmask)) which = "broadcast";
    if (!which) return {};
    return "'" + dottedAddress(ip) + "' is the " + which + " address of this computer's subnet " +
           dottedAddress(network) + "/" + std::to_string(prefixLength(netmask)) +
           "; no module can take it";
}

}  // namespace hostnet
