// Small helpers for the argument checks that every export runs, in its fixed
// order, before any traffic.
#pragma once

#include "text/text_codings.h"

namespace qm {

constexpr bool InRange(int value, int low, int high) { return value >= low && value <= high; }

inline bool HostValid(const char* host) { return CheckHostText(host) == 0; }

}  // namespace qm
