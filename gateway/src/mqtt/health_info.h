// The gateway's health as one retained JSON message on
// PREFIX/gateway/CLIENT_ID/info, so that an operator sees it without the log:
//
//   {"version": "1.2.0", "started": T, "updated": T,
//    "subscriptions_refused": ["qm/m1/do/set"],
//    "modules": {"boiler": {"polls": 120, "late": 0, "sent": 118, "superseded": 0,
//                           "held": 0, "failed": 2, "skipped": 0,
//                           "last_success": T or null,
//                           "safe_state": null or {"state": "pending"|"applied", "since": T}},
//                           ...},
//    "faces": {"modbus": {"connections": 2, ...}}}
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/module_state.h"

namespace qmgw {

struct HealthModule {
    std::string name;
    ModuleCounts counts;
    std::uint64_t sent = 0;        // readings handed to the MQTT client
    std::uint64_t superseded = 0;  // readings replaced by a newer one before they went out
    SafeStateStatus safeState = SafeStateStatus::None;
    std::chrono::system_clock::time_point safeStateSince{};
};

struct HealthFace {
    std::string name;
    std::vector<std::pair<std::string, std::uint64_t>> counts;
};

struct HealthSource {
    std::string version;
    std::string started;  // ISO time
    std::vector<std::string> refusedSubscriptions;
    std::vector<HealthModule> modules;
    std::vector<HealthFace> faces{};
};

std::string HealthInfoPayload(const HealthSource& source);

// One module's counts in words, for the log line at the stop.
std::string CountsLine(const HealthModule& module);

}  // namespace qmgw
