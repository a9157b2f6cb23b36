// The configuration of the modules: the `modules:` list, each module's name,
// address or hardware address, what it reads and its safe state.
#pragma once

#include <vector>

#include "core/config.h"
#include "core/config_checks.h"

namespace qmgw {

void ReadModulesSection(const YAML::Node& node, ConfigChecks& checks,
                        std::vector<ModuleConfig>& modules);

}  // namespace qmgw
