// Small helpers for the argument checks that every export runs, in its fixed
// order, before any traffic.
#pragma once

#include <cstdint>

#include "qm_argument_ranges.h"
#include "text/argument_texts.h"

namespace qm {

// The limits are those of Qm_Nio_argument_ranges.h (qm::ranges).
constexpr bool InRange(int value, const ArgumentRange& range) { return range.Holds(value); }

// 0 when the text names a host: spelled by the host rules, and either a
// dotted address or a name that the lookup finds; the address then goes to
// *address (when not null). -1 otherwise. The one place where a host text is
// checked, parsed and resolved; everything below works with the address.
int CheckHostText(const char* text, std::uint32_t* address = nullptr);

}  // namespace qm
