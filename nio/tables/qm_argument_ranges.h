// The argument ranges of Qm_Nio_argument_ranges.h as C++ constants, for the
// library's own checks and for the programs that check an argument before
// they call it: qm::ranges::AO_VALUE.low is -2048.
#pragma once

#include "Qm_Nio_argument_ranges.h"

namespace qm {

struct ArgumentRange {
    int low;
    int high;
    const char* name;     // "AO_VALUE"
    const char* meaning;  // what the argument is, and which exports take it

    constexpr bool Holds(long value) const { return value >= low && value <= high; }
    constexpr int Width() const { return high - low + 1; }
};

namespace ranges {
#define QM_RANGE_CONSTANT(name, low, high, meaning) \
    inline constexpr ArgumentRange name{low, high, #name, meaning};
QM_NIO_ARGUMENT_RANGES(QM_RANGE_CONSTANT)
#undef QM_RANGE_CONSTANT
}  // namespace ranges

// Every range, in the table's order.
inline constexpr ArgumentRange kArgumentRanges[] = {
#define QM_RANGE_ENTRY(name, low, high, meaning) ranges::name,
    QM_NIO_ARGUMENT_RANGES(QM_RANGE_ENTRY)
#undef QM_RANGE_ENTRY
};

}  // namespace qm
