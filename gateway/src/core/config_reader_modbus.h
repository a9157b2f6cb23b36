// The configuration of the Modbus TCP face: the `modbus:` section and each
// module's `modbus_unit`.
#pragma once

#include <vector>

#include "core/config.h"
#include "core/config_checks.h"

namespace qmgw {

constexpr int kModbusMaxConnections = 128;
constexpr int kModbusHighestUnit = 247;

// `node` is the section's value (null: every default).
void ReadModbusSection(const YAML::Node& node, ConfigChecks& checks, ModbusConfig& modbus);

// Checks each module's `modbus_unit` (1-247) in the `modules` list; with the
// face on (`modbus` set) gives every module its unit (its place in the list
// when it names none) and refuses two modules on one unit.
void ReadModbusUnits(const YAML::Node& modules, ConfigChecks& checks, ModbusConfig* modbus);

}  // namespace qmgw
