// Checks of the address texts that the user types, done before the library is
// called so that a typo is reported as a usage error with a clear message.
#pragma once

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

} // namespace qmnio
