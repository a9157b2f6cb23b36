// Replaces the C allocation functions for the process (an executable's
// definitions come first in symbol lookup, also for shared libraries) and
// forwards them to the C library's own implementation.
#include "counting_allocator.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>

extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* p, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
void __libc_free(void* p);
}

namespace {

// Constant-initialised, so they are valid even for allocations made before any constructor in the
// process has run.
std::atomic<bool> armed{false};
std::atomic<long> allocations{0};
std::atomic<long> bytes{0};
std::atomic<long> frees{0};

// Runs inside the allocator, so it must not allocate: that would re-enter malloc. Requests are
// counted before they are forwarded, so failing ones count too.
void Count(std::size_t size) {
    if (!armed.load(std::memory_order_relaxed)) return;
    allocations.fetch_add(1, std::memory_order_relaxed);
    bytes.fetch_add(static_cast<long>(size), std::memory_order_relaxed);
}

}  // namespace

namespace qmbench {

// Arms last, so counting starts from zero. The totals are shared by all threads, so measurements
// cannot nest or overlap.
void ArmHeapCount() {
    allocations = 0;
    bytes = 0;
    frees = 0;
    armed = true;
}

HeapCount DisarmHeapCount() {
    armed = false;
    return {allocations.load(), bytes.load(), frees.load()};
}

}  // namespace qmbench

extern "C" {

void* malloc(std::size_t size) {
    Count(size);
    return __libc_malloc(size);
}

void* calloc(std::size_t count, std::size_t size) {
    Count(count * size);
    return __libc_calloc(count, size);
}

void* realloc(void* p, std::size_t size) {
    // Counts as one allocation of the full new size: growing 100 bytes to 150 adds 150, and
    // nothing is added to frees.
    Count(size);
    return __libc_realloc(p, size);
}

void free(void* p) {
    // free(nullptr) releases nothing, so it is not counted.
    if (p != nullptr && armed.load(std::memory_order_relaxed)) {
        frees.fetch_add(1, std::memory_order_relaxed);
    }
    __libc_free(p);
}

void* memalign(std::size_t alignment, std::size_t size) {
    Count(size);
    return __libc_memalign(alignment, size);
}

void* aligned_alloc(std::size_t alignment, std::size_t size) {
    Count(size);
    return __libc_memalign(alignment, size);
}

int posix_memalign(void** out, std::size_t alignment, std::size_t size) {
    Count(size);
    void* p = __libc_memalign(alignment, size);
    // The error is the return value; *out stays untouched on failure.
    if (p == nullptr) return ENOMEM;
    *out = p;
    return 0;
}

}  // extern "C"
