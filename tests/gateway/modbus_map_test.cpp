// The register map generated from the reading-kinds table: every channel of
// every polled kind has its rows, no two rows share an address, a kind's
// block stands at the same address on every unit, and the CSV is what a
// SCADA's tag import reads.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>

#include "core/config_reader.h"
#include "modbus/register_map.h"

namespace qmgw::modbus {
namespace {

// Builds a module with one poll for each kind given, at 1000 ms and without channel settings. The
// unit number is not part of it: the tests hand that to ModuleRows themselves.
ModuleConfig Polling(const std::string& name, std::vector<ReadingKind> kinds) {
    ModuleConfig module{name, "10.77.0.1", "", {}};
    for (ReadingKind kind : kinds) module.polls.push_back(PollConfig{kind, 1000, {}, {}});
    return module;
}

TEST(ModbusMap, EveryChannelOfEveryKindOnceWithoutOverlaps) {
    const std::vector<ReadingKind> all(kAllReadingKinds.begin(), kAllReadingKinds.end());
    const std::vector<MapRow> rows = ModuleRows(Polling("m", all), 3, true);
    // Addresses are collected per table because each Modbus table numbers its own from 0: coil 0
    // and holding register 0 are no clash.
    std::map<Table, std::set<int>> taken;
    std::map<std::string, int> perKind;
    for (const MapRow& row : rows) {
        EXPECT_EQ(row.unit, 3);
        // A row claims its whole count, not just its first address, so a float at 8 with count 2
        // takes both 8 and 9. The insert reports false for an address that another row already
        // holds.
        for (int a = row.address; a < row.address + row.count; ++a)
            EXPECT_TRUE(taken[row.table].insert(a).second)
                << TableName(row.table) << " " << a << " twice";
        ++perKind[row.kind];
        // Outputs are writable, inputs never.
        if (row.kind == "ai" || row.kind == "di" || row.kind == "status") {
            EXPECT_FALSE(row.writable) << row.name;
        }
    }
    for (const KindDescriptor& kind : kReadingKinds) {
        // An analog channel has two rows, its raw code and its float: the four analog outputs give
        // 8 rows. A kind that yields no rows at all counts as 0 in the map and fails here too.
        const int expected = kind.shape == ValueShape::Analog     ? 2 * kind.channels
                             : kind.shape == ValueShape::Labelled ? kind.channels
                             : kind.outputs == 0                  ? 8  // the input byte's bits
                                                                  : 2;                  // coil and byte
        EXPECT_EQ(perKind[kind.key], expected) << kind.key;
    }
    // Five rows, though seven registers: the two counters, polls and failed, are 32 bits wide and
    // take two each.
    EXPECT_EQ(perKind["status"], 5);
    // Without writes every row reads only.
    for (const MapRow& row : ModuleRows(Polling("m", all), 3, false)) EXPECT_FALSE(row.writable);
}

TEST(ModbusMap, AKindsBlockIsAtTheSameAddressOnEveryUnit) {
    const std::vector<ReadingKind> all(kAllReadingKinds.begin(), kAllReadingKinds.end());
    // The key is kind and name without the unit, so that rows of two different units can be
    // compared.
    std::map<std::pair<std::string, std::string>, std::pair<Table, int>> full;
    for (const MapRow& row : ModuleRows(Polling("a", all), 1, true))
        full[{row.kind, row.name}] = {row.table, row.address};
    // This module polls a single kind. Were the blocks packed to fit what a module polls, its rows
    // would move to lower addresses than in the full map.
    const std::vector<MapRow> pinsOnly = ModuleRows(Polling("b", {ReadingKind::Pins}), 2, true);
    ASSERT_EQ(pinsOnly.size(), 3u + 5u);  // the pins and the status block
    for (const MapRow& row : pinsOnly) {
        const auto found = full.find({row.kind, row.name});
        ASSERT_NE(found, full.end()) << row.name;
        EXPECT_EQ(found->second, std::make_pair(row.table, row.address)) << row.name;
    }
}

TEST(ModbusMap, CsvOfAConfiguration) {
    // Only analog outputs are polled, with settings for channel 3 alone. Its code stands at 3 - 1
    // = 2 and its float at 4 + 2 * 2 = 8, behind the four codes. The comma in the name makes the
    // CSV quote that field, and signed turns the code's type into int16.
    const ConfigResult read = ReadConfigText(
        "broker: {host: h}\n"
        "modbus: {writable: true}\n"
        "modules:\n"
        "  - name: hall\n"
        "    ip: 10.77.0.11\n"
        "    modbus_unit: 7\n"
        "    poll:\n"
        "      ao:\n"
        "        interval_ms: 100\n"
        "        channels: {3: {name: \"bias, left\", unit: V, signed: true,\n"
        "                       scale: {raw: [-2048, 2047], value: [-10, 10]}}}\n",
        "/tmp/none.yaml");
    // The message is evaluated only when the assertion fails, so front() is not called on an empty
    // list.
    ASSERT_TRUE(read.errors.empty()) << read.errors.front();
    const std::string csv = MapCsv(ConfigRows(read.config));
    std::istringstream lines(csv);
    std::string line;
    std::getline(lines, line);
    EXPECT_EQ(line, "unit,module,table,address,count,type,kind,channel,name,unit_text,access");
    // The lines go into a set, so the checks below ask whether a row is present and leave the
    // order of the rows free.
    std::set<std::string> all;
    while (std::getline(lines, line)) all.insert(line);
    for (const char* expected : {"7,hall,holding_register,0,1,uint16,ao,1,analog output 1 code,,rw",
                                 "7,hall,holding_register,2,1,int16,ao,3,\"bias, left code\",,rw",
                                 "7,hall,holding_register,8,2,float32,ao,3,\"bias, left\",V,rw",
                                 "7,hall,input_register,24,1,uint16,status,,online,,r",
                                 "7,hall,input_register,27,2,uint32,status,,polls,,r",
                                 "255,gateway,input_register,0,1,uint16,gateway,,modules,,r",
                                 "255,gateway,input_register,9,1,uint16,gateway,,unit of hall,,r",
                                 "255,gateway,discrete_input,0,1,bit,gateway,,hall online,,r"})
        EXPECT_EQ(all.count(expected), 1u) << expected << "\n" << csv;
}

}  // namespace
}  // namespace qmgw::modbus
