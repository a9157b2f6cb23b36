// Counts heap allocations of the whole process while armed: malloc, calloc,
// realloc and the aligned forms are replaced (operator new reaches them
// through malloc), so allocations made by the library, by the C library on
// its behalf and by anything else in the process all count. Arm it only
// around the calls to be measured.
#pragma once

#include <cstddef>

namespace qmbench {

struct HeapCount {
    long allocations = 0;
    long bytes = 0;
    long frees = 0;
};

void ArmHeapCount();
HeapCount DisarmHeapCount();

// Allocations made while running call().
template <typename Call>
HeapCount CountHeap(Call call) {
    ArmHeapCount();
    call();
    return DisarmHeapCount();
}

}  // namespace qmbench
