// A module's latest state as the core keeps it for the faces: its status,
// the latest value of each reading with the time its read started, and its
// counts. Copied out whole (GatewayCore::Latest), so a face never holds up
// the module's worker while it looks at one.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>

#include "core/config.h"

namespace qmgw {

// The most values one reading has (analog inputs: 8).
constexpr int kMaxChannels = 8;

enum class ModuleStatus { Unknown, Online, Offline };

// The failure code of a module whose address is answered by another module:
// not a library code (those are zero or negative).
constexpr int kMacMismatch = 1;
// The failure of a module given by MAC whose identity could not be checked
// (the neighbour table unreadable, or without an entry for its address).
constexpr int kMacUnchecked = 2;

struct ReadingState {
    bool valid = false;  // read at least once since the worker started
    int count = 0;       // values in use
    std::array<int, kMaxChannels> values{};
    std::chrono::system_clock::time_point time{};  // when the read started
};

struct ModuleCounts {
    std::uint64_t polls = 0;      // polls made
    std::uint64_t failed = 0;     // polls that failed
    std::uint64_t late = 0;       // polls that started more than an interval after their slot
    std::uint64_t skipped = 0;    // slots passed over because a poll ran long
    std::uint64_t published = 0;  // readings handed to the faces (not held by the deadband)
    std::uint64_t held = 0;       // readings held back by the deadband
    std::int64_t lastSuccessMs =
        0;  // wall time of the last good exchange, ms since the epoch; 0: none
};

// Where a module stands with its safe state (the outputs it is set to when
// its supervisor is lost).
enum class SafeStateStatus {
    None,     // not asked for, or a newer command came after it
    Pending,  // asked for while the module was offline: set when it answers again
    Applied,  // carried out; the outputs stay until a new command
};

struct ModuleState {
    ModuleStatus status = ModuleStatus::Unknown;
    SafeStateStatus safeState = SafeStateStatus::None;
    std::chrono::system_clock::time_point safeStateSince{};
    // The result of the last exchange: 0, a library code (negative), or
    // kMacMismatch.
    int lastResult = 0;
    // The code of the failure episode under way; 0: none.
    int failure = 0;
    ModuleCounts counts;
    // By ReadingKind (static_cast<std::size_t>(kind)); only configured kinds are ever valid.
    std::array<ReadingState, kAllReadingKinds.size()> readings{};
    // Grows with every change of the above but the counts: a face that
    // remembers it sees whether anything changed since.
    std::uint64_t version = 0;

    const ReadingState& Reading(ReadingKind kind) const {
        return readings[static_cast<std::size_t>(kind)];
    }
};

}  // namespace qmgw
