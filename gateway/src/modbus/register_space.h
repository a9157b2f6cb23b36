// The registers the face serves: each configured module on its unit, and
// the gateway unit, with each table's rows looked up by address in one step.
// Built whenever the configuration changes; read by the serving thread only.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "core/config.h"
#include "modbus/register_map.h"

namespace qmgw::modbus {

struct UnitSpace {
    int unit = 0;
    ModuleConfig module;  // empty name on the gateway unit
    std::vector<MapRow> rows;
    // By table: for each address, the index of its row in `rows`, or -1.
    std::array<std::vector<int>, 4> byAddress;

    // The row that holds `address` of `table`, or null.
    const MapRow* At(Table table, int address) const;
};

class RegisterSpace {
  public:
    RegisterSpace() = default;
    RegisterSpace(const std::vector<ModuleConfig>& modules, const ModbusConfig& config);

    const ModbusConfig& Config() const { return config_; }
    // The unit's registers, or null for a unit that is not configured.
    const UnitSpace* Unit(int unit) const;
    // The modules in the configuration's order (the gateway unit's list).
    const std::vector<ModuleConfig>& Modules() const { return modules_; }
    const std::vector<int>& Units() const { return units_; }

  private:
    ModbusConfig config_;
    std::vector<ModuleConfig> modules_;
    std::vector<int> units_;  // of modules_
    std::array<std::unique_ptr<UnitSpace>, 256> spaces_{};
};

}  // namespace qmgw::modbus
