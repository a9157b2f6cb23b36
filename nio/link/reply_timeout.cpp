/*
 * Holds the process-wide default reply timeout in a function-local atomic, created on first use,
 * so threads read and set it without a lock.
 */
#include <atomic>

#include "link/link.h"

namespace qm {
namespace {

std::atomic<std::int32_t>& DefaultTimeout() {
    static std::atomic<std::int32_t> timeout{DEFAULT_REPLY_TIMEOUT};
    return timeout;
}

}  // namespace

std::int32_t DefaultReplyTimeout() { return DefaultTimeout().load(std::memory_order_relaxed); }
void SetDefaultReplyTimeout(std::int32_t ms) {
    DefaultTimeout().store(ms, std::memory_order_relaxed);
}

}  // namespace qm
