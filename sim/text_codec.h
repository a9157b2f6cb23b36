// Byte and text helpers shared by the simulator's protocol handlers, its log
// and its control interface. Everything here is a pure function.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace devsim {

using MacAddress = std::array<std::uint8_t, 6>;

// Upper-case hex of every byte, no separators: "r\r" -> "720D".
std::string HexEncode(std::string_view bytes);
// Same, with one blank between bytes: "13 00 00", for logs of binary channels.
std::string HexEncodeSpaced(std::string_view bytes);
// Bytes from hex text of either case; nullopt for odd length or a non-hex character.
std::optional<std::string> HexDecode(std::string_view hex);

// True when every character is 0-9 or A-F (the form the devices send and expect).
bool IsUpperHex(std::string_view text);
// Value of upper-case hex text (at most 8 digits); nullopt if not upper-case hex.
std::optional<std::uint32_t> ParseUpperHex(std::string_view text);
// Value of decimal digits only (at most 9 digits); nullopt otherwise.
std::optional<std::uint32_t> ParseDecimalDigits(std::string_view text);

// value as exactly `width` upper-case hex digits, zero-padded on the left.
std::string HexField(std::uint32_t value, int width);

// Readable form of protocol bytes for logs: printable ASCII as is, C escapes for
// CR, LF, tab, backslash and double quote, \xHH for everything else.
std::string EscapeBytes(std::string_view bytes);

// "00-20-4A-84-FE-4C" or "00:20:4a:84:fe:4c" (either case).
std::optional<MacAddress> ParseMac(std::string_view text);
std::string FormatMac(const MacAddress& mac, char separator = '-');

// Dotted IPv4 text <-> address in host byte order; strict: four decimal octets.
std::optional<std::uint32_t> ParseIpv4(std::string_view text);
std::string FormatIpv4(std::uint32_t address);

// A number for the control interface: decimal, or hex with a 0x prefix.
std::optional<std::uint32_t> ParseNumber(std::string_view text);

}  // namespace devsim
