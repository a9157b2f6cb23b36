// The modules as the web page and its API show them: what the configuration
// says of a module (its name, kind, address, channels and outputs) and what
// it is doing now (status, failure, latest readings in units, counts).
#pragma once

#include <nlohmann/json.hpp>

#include "core/config.h"
#include "core/module_state.h"

namespace qmgw {

// {"name", "kind", "ip", "mac", "readings": [{"key", "channels": [{"label",
// "name", "unit", "decimals", "output"}]}], "outputs": [{"command", "name",
// "type": "switch" | "analog", "unit", "min", "max", "decimals"}]}
nlohmann::json ModuleDescription(const ModuleConfig& module);

// {"name", "status": "unknown" | "online" | "offline", "failure": null |
// {"code", "name"}, "last_read": time | null, "last_success": time | null,
// "counts": {...}, "values": {"ai": {"time", "raw": [...], "scaled": [...]}}}
nlohmann::json ModuleStateJson(const ModuleConfig& module, const ModuleState& state);

// Both in one object.
nlohmann::json ModuleJson(const ModuleConfig& module, const ModuleState& state);

}  // namespace qmgw
