// The configuration of what a module reads: its `poll:` section, each
// reading kind's interval and deadband, and its channels' names, units,
// scaling and Home Assistant classes.
#pragma once

#include "core/config.h"
#include "core/config_checks.h"

namespace qmgw {

void ReadPollSection(const YAML::Node& node, ConfigChecks& checks, ModuleConfig& module);

}  // namespace qmgw
