#pragma once

#include <cstdint>

namespace qm {

// Dotted text first (no lookup, no allocation); a host name only when the
// parser refuses the text. False when neither gives an address.
bool ResolveHost(const char* host, std::uint32_t* address);

}  // namespace qm
