/*
 * Validates and converts address texts character by character, and explains why an address cannot
 * be used on a subnet. dottedValue relies on isDottedIpv4 having accepted the text, so its own
 * arithmetic needs no checks. subnetEdgeProblem takes numbers in the byte order that dottedValue
 * produces and returns a finished message. The functions share no state.
 */
#include "address_text.h"

#include <cctype>

namespace qmnio {

// Each pass of the loop reads one octet and the dot after it, with pos as the cursor.
bool isDottedIpv4(const std::string &text) {
    int octets = 0;
    std::size_t pos = 0;
    while (true) {
        std::size_t start = pos;
        int value = 0;
        while (pos < text.size() && std::isdigit(static_cast<unsigned char>(text[pos]))) {
            value = value * 10 + (text[pos] - '0');
            // Checking after each digit keeps value small, so a long run of digits cannot overflow
            // the int.
            if (value > 255) return false;
            ++pos;
        }
        std::size_t digits = pos - start;
        // No digits covers empty text, a doubled dot and a trailing dot. A lone "0" passes, "010"
        // does not.
        if (digits == 0 || (digits > 1 && text[start] == '0')) return false;
        ++octets;
        if (pos == text.size()) return octets == 4;
        if (text[pos] != '.' || octets == 4) return false;
        ++pos;
    }
}

std::optional<std::string> normalisedMac(const std::string &text) {
    // Six pairs and five separators make 17; the check also makes reading text[2] valid.
    if (text.size() != 17) return std::nullopt;
    const char separator = text[2];
    if (separator != '-' && separator != ':') return std::nullopt;
    std::string upper = text;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned char ch = static_cast<unsigned char>(text[i]);
        // Separators sit at indexes 2, 5, 8, 11 and 14, and each must equal the first one.
        if (i % 3 == 2) {
            if (ch != static_cast<unsigned char>(separator)) return std::nullopt;
        } else {
            if (!std::isxdigit(ch)) return std::nullopt;
            upper[i] = static_cast<char>(std::toupper(ch));
        }
    }
    return upper;
}

std::optional<std::uint32_t> dottedValue(const std::string &text) {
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

namespace {

int prefixLength(std::uint32_t netmask) {
    int length = 0;
    while (length < 32 && (netmask & (0x80000000u >> length))) ++length;
    return length;
}

} // namespace

std::string subnetEdgeProblem(std::uint32_t ip, std::uint32_t interfaceAddress, std::uint32_t netmask) {
    // A /31 or /32 has no network and broadcast address of its own.
    if (netmask >= 0xFFFFFFFEu) return {};
    const std::uint32_t network = interfaceAddress & netmask;
    const char *which = nullptr;
    if (ip == network) which = "network";
    if (ip == (network | ~netmask)) which = "broadcast";
    if (!which) return {};
    const auto dotted = [](std::uint32_t v) {
        return std::to_string(v >> 24) + "." + std::to_string((v >> 16) & 0xFF) + "." +
               std::to_string((v >> 8) & 0xFF) + "." + std::to_string(v & 0xFF);
    };
    return "'" + dotted(ip) + "' is the " + which + " address of this computer's subnet " +
           dotted(network) + "/" + std::to_string(prefixLength(netmask)) + "; no module can take it";
}

} // namespace qmnio
