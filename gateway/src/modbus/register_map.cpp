/*
 * Gives every value of a module and of the gateway its Modbus address, and prints the result as
 * CSV. ModuleRows sends each reading kind through a Layout, whose cursors hand out the next free
 * address of each table, then adds the status rows and sorts. GatewayRows computes its addresses
 * directly from the counts and the module list. ConfigRows joins both for a whole configuration.
 * Module addresses follow from the order of kReadingKinds and of the Add calls, so inserting or
 * reordering one moves the addresses behind it, which clients have stored.
 */
#include "modbus/register_map.h"

#include <algorithm>
#include <sstream>

namespace qmgw::modbus {
namespace {

// The next free address of each table while the blocks are laid out.
struct Cursors {
    // Each table counts from 0 on its own, so coil 0 and input register 0 are different things.
    int coil = 0, discrete = 0, input = 0, holding = 0;
    int& Of(Table table) {
        switch (table) {
            case Table::Coil: return coil;
            case Table::DiscreteInput: return discrete;
            case Table::InputRegister: return input;
            case Table::HoldingRegister: return holding;
        }
        return input;
    }
};

// Addresses a value takes: two registers for a 32-bit type, one for a 16-bit type, and one for a
// bit in its bit table.
int Width(RegisterType type) {
    return type == RegisterType::Uint32 || type == RegisterType::Float32 ? 2 : 1;
}

// `poll` is null for a kind the module doesn't poll; that and an empty configured name both lead
// to the default name.
std::string ChannelName(const PollConfig* poll, const KindDescriptor& kind, int channel) {
    const std::string configured = poll ? poll->Channel(channel).name : "";
    return configured.empty() ? DefaultChannelName(kind, channel) : configured;
}

// Lays out one kind's block; rows only when the module polls it.
class Layout {
  public:
    // The module is kept by reference, so it must outlive the Layout.
    Layout(const ModuleConfig& module, int unit, bool writable)
        : module_(module), unit_(unit), writable_(writable) {}

    // Which addresses are taken depends on the descriptor alone, not on the module's
    // configuration. That is why Add is called for each channel even when `poll` is null: skipping
    // the call would shift the blocks of later kinds on that module.
    void Kind(const KindDescriptor& kind) {
        const PollConfig* poll = module_.Poll(kind.kind);
        switch (kind.shape) {
            case ValueShape::Analog: {
                // The choice is made for the kind as a whole: with any output, its codes and
                // values both go to holding registers.
                const bool outputs = kind.outputs != 0;
                const Table table = outputs ? Table::HoldingRegister : Table::InputRegister;
                for (int c = 1; c <= kind.channels; ++c) {
                    // The sign changes the type but not the width, so this setting can't move an
                    // address.
                    const bool isSigned = poll && SignedCodes(*poll, c);
                    Add(poll, kind, table, isSigned ? RegisterType::Int16 : RegisterType::Uint16,
                        Item::Code, c, 0, ChannelName(poll, kind, c) + " code", "", outputs);
                }
                // A second loop keeps the codes together, so a client can read them as one run.
                // With four channels starting at address 0, the codes take 0 to 3 and the floats
                // start at 4, 6, 8 and 10.
                for (int c = 1; c <= kind.channels; ++c)
                    Add(poll, kind, table, RegisterType::Float32, Item::Value, c, 0,
                        ChannelName(poll, kind, c), poll ? poll->Channel(c).unit : std::string(),
                        outputs);
                break;
            }
            case ValueShape::State:
                if (kind.outputs == 0) {
                    // An input byte is spread over eight discrete inputs. Channel 0 marks that no
                    // single channel is meant, and `b` is the shift by which RowValue picks the
                    // bit.
                    for (int b = 0; b < 8; ++b)
                        Add(poll, kind, Table::DiscreteInput, RegisterType::Bit, Item::StateBit, 0,
                            b, ChannelName(poll, kind, 1) + " bit " + std::to_string(b), "", false);
                } else {
                    // An output state appears twice, as a coil and as a register, and both lead to
                    // the same command when written.
                    Add(poll, kind, Table::Coil, RegisterType::Bit, Item::StateBit, 0, 0,
                        ChannelName(poll, kind, 1), "", true);
                    Add(poll, kind, Table::HoldingRegister, RegisterType::Uint16, Item::StateByte,
                        0, 0, ChannelName(poll, kind, 1) + " byte", "", true);
                }
                break;
            case ValueShape::Labelled:
                // The table is chosen channel by channel, so a mixed kind draws on two cursors. If
                // channels 1 and 3 are outputs and 2 is not, 1 and 3 get neighbouring coils and 2
                // the next discrete input.
                for (int c = 1; c <= kind.channels; ++c) {
                    const bool output = IsOutput(kind, c);
                    Add(poll, kind, output ? Table::Coil : Table::DiscreteInput, RegisterType::Bit,
                        Item::LabelBit, c, 0, ChannelName(poll, kind, c), "", output);
                }
                break;
        }
    }

    // These rows exist whether or not anything is polled. They take seven input registers, at
    // offsets 0, 1, 2, 3 and 5 from the end of the last kind's block, so a new kind with input
    // registers moves them.
    void Status() {
        const struct {
            Item item;
            RegisterType type;
            const char* name;
        } fields[] = {{Item::Online, RegisterType::Uint16, "online"},
                      {Item::SecondsSinceGood, RegisterType::Uint16, "seconds since good read"},
                      {Item::LastResult, RegisterType::Int16, "last result code"},
                      {Item::Polls, RegisterType::Uint32, "polls"},
                      {Item::Failures, RegisterType::Uint32, "failed polls"}};
        for (const auto& field : fields) {
            MapRow row = Row(Table::InputRegister, field.type, field.item);
            row.kind = "status";
            row.name = field.name;
            rows_.push_back(row);
        }
    }

    // Empties the layout, so it comes last.
    std::vector<MapRow> Take() { return std::move(rows_); }

  private:
    // Takes the address and moves the cursor at once, even if the caller then drops the row.
    MapRow Row(Table table, RegisterType type, Item item) {
        MapRow row;
        row.unit = unit_;
        row.module = module_.name;
        row.table = table;
        row.type = type;
        row.count = Width(type);
        row.item = item;
        int& cursor = cursors_.Of(table);
        row.address = cursor;
        cursor += row.count;
        return row;
    }

    void Add(const PollConfig* poll, const KindDescriptor& kind, Table table, RegisterType type,
             Item item, int channel, int bit, const std::string& name, const std::string& unitText,
             bool output) {
        // Must come before the test of `poll`, because this call is what reserves the addresses.
        MapRow row = Row(table, type, item);
        if (!poll) return;  // the block stays reserved
        row.kind = kind.key;
        row.reading = kind.kind;
        row.channel = channel;
        row.bit = bit;
        row.name = name;
        row.unitText = unitText;
        // Both are needed: an output kind, and a face that takes writes. The request handler
        // refuses a write to a row without this flag.
        row.writable = output && writable_;
        rows_.push_back(row);
    }

    const ModuleConfig& module_;
    int unit_;
    bool writable_;
    Cursors cursors_;
    std::vector<MapRow> rows_;
};

// Quotes a field only if it holds a comma, a quote or a line break, and doubles the quotes inside:
// a "b" becomes "a ""b""".
void Csv(std::ostringstream& out, const std::string& text) {
    if (text.find_first_of(",\"\n\r") == std::string::npos) {
        out << text;
        return;
    }
    out << '"';
    for (char c : text) out << (c == '"' ? "\"\"" : std::string(1, c));
    out << '"';
}

// By table (coils first), then by address.
std::vector<MapRow> Sorted(std::vector<MapRow> rows) {
    // The order of tables is the order of the Table enumerators, so reordering those reorders the
    // rows.
    std::stable_sort(rows.begin(), rows.end(), [](const MapRow& a, const MapRow& b) {
        return a.table != b.table ? a.table < b.table : a.address < b.address;
    });
    return rows;
}

}  // namespace

// For other kinds the setting is ignored. The same test decides the row's type here and how the
// request handler reads a written word, so the two agree.
bool SignedCodes(const PollConfig& poll, int channel) {
    return poll.kind == ReadingKind::AnalogOutputs && poll.Channel(channel).signedCodes;
}

// Status must follow the loop over the kinds, since it starts where their input registers end.
std::vector<MapRow> ModuleRows(const ModuleConfig& module, int unit, bool writable) {
    Layout layout(module, unit, writable);
    for (const KindDescriptor& kind : kReadingKinds) layout.Kind(kind);
    layout.Status();
    return Sorted(layout.Take());
}

// Input register 0 holds the number of modules, 1 to 8 the four face counts, and from 9 on there
// is one unit number per module. Discrete input i tells whether module i is online.
std::vector<MapRow> GatewayRows(const std::vector<std::string>& modules) {
    std::vector<MapRow> rows;
    // `index` is stored in `bit`, which RowValue uses on these rows as an index into the counts or
    // the module list.
    const auto add = [&](Table table, int address, RegisterType type, Item item, int index,
                         const std::string& name) {
        MapRow row;
        row.unit = kGatewayUnit;
        row.module = "gateway";
        row.table = table;
        row.address = address;
        row.type = type;
        row.count = Width(type);
        row.kind = "gateway";
        row.name = name;
        row.item = item;
        row.bit = index;
        rows.push_back(row);
    };
    add(Table::InputRegister, 0, RegisterType::Uint16, Item::ModuleCount, 0, "modules");
    for (int i = 0; i < kFaceCounts; ++i)
        add(Table::InputRegister, 1 + 2 * i, RegisterType::Uint32, Item::FaceCount, i,
            std::string("modbus ") + kFaceCountNames[i]);
    // The first register behind the counts: 1 + 2 * 4 = 9. Another face count would move the unit
    // list by two.
    const int units = 1 + 2 * kFaceCounts;
    for (std::size_t i = 0; i < modules.size(); ++i) {
        const int place = static_cast<int>(i);
        add(Table::InputRegister, units + place, RegisterType::Uint16, Item::ModuleUnit, place,
            "unit of " + modules[i]);
        add(Table::DiscreteInput, place, RegisterType::Bit, Item::ModuleOnline, place,
            modules[i] + " online");
    }
    return Sorted(std::move(rows));
}

// Also works without a Modbus section: each module then gets its place plus one as unit, and all
// rows read only. RegisterSpace picks units by the same rule, and both must change together or the
// map shows other units than are served.
std::vector<MapRow> ConfigRows(const Config& config) {
    std::vector<MapRow> rows;
    std::vector<std::string> names;
    const bool writable = config.modbus && config.modbus->writable;
    for (std::size_t i = 0; i < config.modules.size(); ++i) {
        const ModuleConfig& module = config.modules[i];
        int unit = static_cast<int>(i) + 1;
        if (config.modbus) {
            const auto found = config.modbus->units.find(module.name);
            if (found != config.modbus->units.end()) unit = found->second;
        }
        for (MapRow& row : ModuleRows(module, unit, writable)) rows.push_back(std::move(row));
        names.push_back(module.name);
    }
    for (MapRow& row : GatewayRows(names)) rows.push_back(std::move(row));
    return rows;
}

const char* TableName(Table table) {
    switch (table) {
        case Table::Coil: return "coil";
        case Table::DiscreteInput: return "discrete_input";
        case Table::InputRegister: return "input_register";
        case Table::HoldingRegister: return "holding_register";
    }
    return "";
}

const char* TypeName(RegisterType type) {
    switch (type) {
        case RegisterType::Bit: return "bit";
        case RegisterType::Uint16: return "uint16";
        case RegisterType::Int16: return "int16";
        case RegisterType::Uint32: return "uint32";
        case RegisterType::Float32: return "float32";
    }
    return "";
}

// The columns must stay in the order of the header. The channel is left empty where it is 0, as on
// status and gateway rows.
std::string MapCsv(const std::vector<MapRow>& rows) {
    std::ostringstream out;
    out << "unit,module,table,address,count,type,kind,channel,name,unit_text,access\n";
    for (const MapRow& row : rows) {
        out << row.unit << ',';
        Csv(out, row.module);
        out << ',' << TableName(row.table) << ',' << row.address << ',' << row.count << ','
            << TypeName(row.type) << ',' << row.kind << ',';
        if (row.channel > 0) out << row.channel;
        out << ',';
        Csv(out, row.name);
        out << ',';
        Csv(out, row.unitText);
        out << ',' << (row.writable ? "rw" : "r") << '\n';
    }
    return out.str();
}

}  // namespace qmgw::modbus
