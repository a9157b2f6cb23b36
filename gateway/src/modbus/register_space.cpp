/*
 * Builds the rows of each configured unit and of the gateway, with an index from address to row,
 * and answers lookups in them. The constructor fills everything; afterwards a request goes through
 * Unit and then At, without a search. The pointers both return stay valid only as long as the
 * RegisterSpace does.
 */
#include "modbus/register_space.h"

namespace qmgw::modbus {
namespace {

std::unique_ptr<UnitSpace> MakeUnit(int unit, std::vector<MapRow> rows) {
    auto space = std::make_unique<UnitSpace>();
    space->unit = unit;
    space->rows = std::move(rows);
    for (std::size_t i = 0; i < space->rows.size(); ++i) {
        const MapRow& row = space->rows[i];
        std::vector<int>& index = space->byAddress[static_cast<std::size_t>(row.table)];
        const std::size_t end = static_cast<std::size_t>(row.address + row.count);
        // Addresses without a row, such as reserved blocks, stay -1.
        if (index.size() < end) index.resize(end, -1);
        // A 32-bit row is entered at both its addresses, so either half finds it.
        for (int a = row.address; a < row.address + row.count; ++a)
            index[static_cast<std::size_t>(a)] = static_cast<int>(i);
    }
    return space;
}

}  // namespace

const MapRow* UnitSpace::At(Table table, int address) const {
    const std::vector<int>& index = byAddress[static_cast<std::size_t>(table)];
    if (address < 0 || static_cast<std::size_t>(address) >= index.size()) return nullptr;
    const int row = index[static_cast<std::size_t>(address)];
    return row < 0 ? nullptr : &rows[static_cast<std::size_t>(row)];
}

RegisterSpace::RegisterSpace(const std::vector<ModuleConfig>& modules, const ModbusConfig& config)
    : config_(config), modules_(modules) {
    std::vector<std::string> names;
    for (std::size_t i = 0; i < modules.size(); ++i) {
        const auto found = config.units.find(modules[i].name);
        const int unit = found != config.units.end() ? found->second : static_cast<int>(i) + 1;
        units_.push_back(unit);
        names.push_back(modules[i].name);
        // Skipped modules keep their entry in `units_`, so places still match the module list.
        if (unit < 1 || unit >= kGatewayUnit || spaces_[static_cast<std::size_t>(unit)]) continue;
        auto space = MakeUnit(unit, ModuleRows(modules[i], unit, config.writable));
        space->module = modules[i];
        spaces_[static_cast<std::size_t>(unit)] = std::move(space);
    }
    spaces_[kGatewayUnit] = MakeUnit(kGatewayUnit, GatewayRows(names));
}

const UnitSpace* RegisterSpace::Unit(int unit) const {
    if (unit < 0 || unit > 255) return nullptr;
    return spaces_[static_cast<std::size_t>(unit)].get();
}

}  // namespace qmgw::modbus
