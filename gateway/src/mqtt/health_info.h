// The gateway's health as one retained JSON message on
// PREFIX/gateway/CLIENT_ID/info, so that an operator sees it without the log:
//
//   {"version": "1.2.0", "started": T, "updated": T,
//    "subscriptions_refused": ["qm/m1/do/set"],
//    "modules": {"boiler": {"polls": 120, "late": 0, "sent": 118, "superseded": 0,
//                           "held": 0, "failed": 2, "skipped": 0,
//                           "last_success": T or null}, ...}}
#pragma once

#include <string>
#include <vector>

#include "core/module_worker.h"

namespace qmgw {

struct HealthSource {
    std::string version;
    std::string started;  // ISO time
    std::vector<std::string> refusedSubscriptions;
    std::vector<const ModuleWorker*> workers;
};

std::string HealthInfoPayload(const HealthSource& source);

// One module's counts in words, for the log line at the stop.
std::string CountsLine(const ModuleWorker& worker);

}  // namespace qmgw
