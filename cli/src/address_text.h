// Checks of the address texts that the user types, done before the library is
// called so that a typo is reported as a usage error with a clear message.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace qmnio {

// True for a dotted-decimal IPv4 address: four decimal octets 0-255 without
// leading zeros ("10.77.0.11"). Leading zeros are refused because the
// library's address parser would read "010" as octal.
bool isDottedIpv4(const std::string &text);

// Six pairs of hex digits separated by five dashes or five colons (not mixed).
// Returns the address with upper-case digits, which is the only form the
// library accepts, or nothing when the text is not a hardware address.
std::optional<std::string> normalisedMac(const std::string &text);

// The value of a dotted address that passed isDottedIpv4, in host byte order.
std::optional<std::uint32_t> dottedValue(const std::string &text);

// Why ip cannot be a module's address on the subnet of the interface with
// interfaceAddress and netmask (all host byte order): it is the subnet's
// network or broadcast address. Empty when there is no such reason.
std::string subnetEdgeProblem(std::uint32_t ip, std::uint32_t interfaceAddress, std::uint32_t netmask);

} // namespace qmnio
