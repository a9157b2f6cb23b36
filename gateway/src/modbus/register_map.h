// The Modbus registers of a module, generated from the reading-kinds table:
// the same rows that the MQTT payloads and Home Assistant come from. Every
// kind has a fixed block in each table whether the module polls it or not,
// so that one address means the same thing on every unit; only the kinds
// that a module polls have rows (other addresses answer exception 02).
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "core/config.h"
#include "core/reading_kinds.h"

namespace qmgw::modbus {

// The unit that describes the gateway itself.
constexpr int kGatewayUnit = 255;

enum class Table { Coil, DiscreteInput, InputRegister, HoldingRegister };
enum class RegisterType { Bit, Uint16, Int16, Uint32, Float32 };

// What a row holds.
enum class Item {
    Code,       // a channel's raw code (analog)
    Value,      // a channel's value in units (analog, float32)
    StateBit,   // bit `bit` of a state byte (di) / whether it is non-zero (do)
    StateByte,  // the state byte itself (do: the output byte)
    LabelBit,   // one channel of a labelled kind (pins)
    Online,     // status: 1 online, 0 not
    SecondsSinceGood,
    LastResult,
    Polls,
    Failures,
    // The gateway unit.
    ModuleCount,
    FaceCount,     // `bit`: the index of the face's count
    ModuleUnit,    // `bit`: the module's place in the list
    ModuleOnline,  // `bit`: the module's place in the list
};

struct MapRow {
    int unit = 0;
    std::string module;
    Table table = Table::InputRegister;
    int address = 0;
    int count = 1;  // registers or bits
    RegisterType type = RegisterType::Uint16;
    std::string kind;  // the reading kind's key, "status" or "gateway"
    int channel = 0;   // from 1; 0: not one channel's
    std::string name;
    std::string unitText;
    bool writable = false;
    Item item = Item::Code;
    ReadingKind reading = ReadingKind::AnalogInputs;
    int bit = 0;
};

// The face counts listed on the gateway unit, in this order.
constexpr const char* kFaceCountNames[] = {"connections", "requests", "exceptions",
                                           "refused_clients"};
constexpr int kFaceCounts = 4;
// The face's counts as they grow, read from any thread.
using FaceCountArray = std::array<std::atomic<std::uint64_t>, kFaceCounts>;

// Whether an analog output channel's codes are signed (-2048..2047).
bool SignedCodes(const PollConfig& poll, int channel);

// The rows of one module on `unit`, by table and address. `writable`: the
// face takes writes (else every row reads only).
std::vector<MapRow> ModuleRows(const ModuleConfig& module, int unit, bool writable);
// The rows of the gateway unit for these modules (their names, in the
// configuration's order).
std::vector<MapRow> GatewayRows(const std::vector<std::string>& modules);
// Every row of a configuration: each module in the list, then the gateway.
std::vector<MapRow> ConfigRows(const Config& config);

const char* TableName(Table table);
const char* TypeName(RegisterType type);
// The map as CSV, with the header
// unit,module,table,address,count,type,kind,channel,name,unit_text,access
std::string MapCsv(const std::vector<MapRow>& rows);

}  // namespace qmgw::modbus
