// The address texts that a user types and that the tools print: dotted IPv4
// addresses and hardware addresses. One parser for each, so that every tool
// accepts the same forms.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace hostnet {

using MacBytes = std::array<std::uint8_t, 6>;
using Ipv4Bytes = std::array<std::uint8_t, 4>;  // in text order: 10.77.0.11 is {10, 77, 0, 11}

// True for a dotted-decimal IPv4 address: four decimal octets 0-255 without
// leading zeros ("10.77.0.11"). Leading zeros are refused because the
// classic address parser reads "010" as octal.
bool isDottedIpv4(const std::string& text);

// The value of a text that passes isDottedIpv4, in host byte order.
std::optional<std::uint32_t> dottedValue(const std::string& text);

// "10.77.0.11" for a value in host byte order.
std::string dottedAddress(std::uint32_t hostOrder);

// A hardware address: six pairs of hex digits, upper or lower case,
// separated by five dashes or five colons (not mixed).
std::optional<MacBytes> parseMac(const std::string& text);

// "02-11-22-33-44-01": upper case, dashes.
std::string macText(const MacBytes& mac);

// The text of a hardware address that parseMac accepts, with upper-case
// digits and its own separators kept: the only form the library takes.
std::optional<std::string> normalisedMac(const std::string& text);

// Why ip cannot be a module's address on the subnet of the interface with
// interfaceAddress and netmask (all host byte order): it is the subnet's
// network or broadcast address. Empty when there is no such reason.
std::string subnetEdgeProblem(std::uint32_t ip, std::uint32_t interfaceAddress,
                              std::uint32_t netmask);

}  // namespace hostnet
