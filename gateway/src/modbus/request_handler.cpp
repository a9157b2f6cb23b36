/*
 * Turns one Modbus frame into a finished answer or a pending write, and builds a write's answer
 * once its commands have come back. HandleRequest finds the unit and branches on the function:
 * Read answers at once from the latest known state, while Write checks the whole request and
 * translates it into commands. Those are returned in the Outcome and not run here; their answers
 * go to FinishWrite together with the PendingWrite. No state is kept between calls. The first
 * check that fails decides the exception, so reordering checks changes what clients see.
 */
#include "modbus/request_handler.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "core/readings.h"
#include "qm_result_names.h"

namespace qmgw::modbus {
namespace {

// The library's code for a refused argument: what the command parser
// answers for a value out of the channel's range.
constexpr int kBadArgument = [] {
    // Found by name while compiling, so the number follows the library's table.
    for (const qm::ResultCodeName& entry : qm::kResultCodeNames)
        if (std::string_view(entry.name) == "RC_BAD_ARGUMENT") return entry.code;
    return 0;
}();
// Zero means that the name is gone from the table. It is also the code for success in
// AnswerException, so it must not pass as the refused argument.
static_assert(kBadArgument != 0, "the library's code for a refused argument");

// Quantities per request (the protocol's limits).
constexpr int kMostReadBits = 2000, kMostReadRegisters = 125;
// Lower than the read limits because a write request also carries address, quantity and byte
// count: 123 registers are 246 bytes, and with the 6 bytes before them the PDU has 252 of the 253
// allowed.
constexpr int kMostWriteBits = 1968, kMostWriteRegisters = 123;

// High byte first: 01 2C gives 300. Reads two bytes without a length check, so callers check the
// size beforehand.
std::uint16_t Word(const std::uint8_t* at) {
    return static_cast<std::uint16_t>(at[0] << 8 | at[1]);
}

// Writes the low 16 bits, high byte first, and drops the rest.
void PutWord(std::vector<std::uint8_t>& out, std::uint32_t word) {
    out.push_back(static_cast<std::uint8_t>((word >> 8) & 0xFF));
    out.push_back(static_cast<std::uint8_t>(word & 0xFF));
}

// Copies the bits of the single-precision value, where a cast would convert the number: 1.0 gives
// 0x3F800000.
std::uint32_t FloatBits(double value) {
    const float single = static_cast<float>(value);
    std::uint32_t bits = 0;
    std::memcpy(&bits, &single, sizeof bits);
    return bits;
}

float BitsFloat(std::uint32_t bits) {
    float single = 0;
    std::memcpy(&single, &bits, sizeof single);
    return single;
}

// True for items that come from a module's readings and may therefore have no value yet. Status
// and gateway items can be served at any time. A new reading item must be added here, or Available
// lets it through unread.
bool IsData(Item item) {
    switch (item) {
        case Item::Code:
        case Item::Value:
        case Item::StateBit:
        case Item::StateByte:
        case Item::LabelBit: return true;
        default: return false;
    }
}

// Everything one request reads: its unit, the module's state, the clock.
struct Context {
    // The references make a Context valid for one request only. `state` starts out default and is
    // filled by Read or Write once the addresses have been checked.
    const RegisterSpace& space;
    const StateSource& states;
    const UnitSpace& unit;
    ModuleState state;
    std::chrono::system_clock::time_point now;
};

// A code beyond 16 bits sticks at the limit and does not wrap: 40000 gives 32767, and -1 gives
// 0xFFFF.
std::uint16_t ClampToInt16(int value) {
    return static_cast<std::uint16_t>(static_cast<std::int16_t>(std::clamp(value, -32768, 32767)));
}

// A row's value: 16 bits, 32 bits (uint32, float32) or one bit.
std::uint32_t RowValue(const MapRow& row, const Context& c) {
    // Status and gateway rows carry the default `reading`; what is looked up for it here isn't
    // used for their items.
    const ModuleState& s = c.state;
    const ReadingState& reading = s.Reading(row.reading);
    // Channels count from 1. One outside the reading's count gives 0 and doesn't touch the array.
    const auto value = [&](int channel) {
        return channel >= 1 && channel <= reading.count
                   ? reading.values[static_cast<std::size_t>(channel - 1)]
                   : 0;
    };
    const PollConfig* poll = c.unit.module.Poll(row.reading);
    switch (row.item) {
        case Item::Code: {
            // A negative code leaves as two's complement, so -5 becomes 0xFFFB.
            const int code = poll ? ShownCode(poll->Channel(row.channel), value(row.channel))
                                  : value(row.channel);
            return static_cast<std::uint16_t>(static_cast<std::int16_t>(code));
        }
        case Item::Value:
            return FloatBits(poll ? ScaledValue(poll->Channel(row.channel), value(row.channel))
                                  : 0.0);
        // An input picks its own bit: for a byte of 5, bits 0 and 2 give 1. An output gives 1 for
        // any value but zero.
        case Item::StateBit:
            return Describe(row.reading).outputs == 0 ? (value(1) >> row.bit) & 1
                                                      : (value(1) != 0 ? 1 : 0);
        case Item::StateByte: return static_cast<std::uint32_t>(value(1)) & 0xFF;
        case Item::LabelBit: return value(row.channel) != 0 ? 1 : 0;
        case Item::Online: return s.status == ModuleStatus::Online ? 1 : 0;
        // 65535 stands for "no good read yet" and is also the ceiling, reached after about 18
        // hours. The lower bound gives 0 if the system clock was set back behind the last good
        // read.
        case Item::SecondsSinceGood: {
            if (s.counts.lastSuccessMs == 0) return 65535;
            const auto ms =
                std::chrono::duration_cast<std::chrono::milliseconds>(c.now.time_since_epoch())
                    .count() -
                s.counts.lastSuccessMs;
            return static_cast<std::uint32_t>(std::clamp<long long>(ms / 1000, 0, 65535));
        }
        case Item::LastResult: return ClampToInt16(s.lastResult);
        case Item::Polls: return static_cast<std::uint32_t>(s.counts.polls);
        case Item::Failures: return static_cast<std::uint32_t>(s.counts.failed);
        case Item::ModuleCount: return static_cast<std::uint32_t>(c.space.Modules().size());
        // The counts have 64 bits and the register pair 32, so a client sees them start again at 0
        // after 4294967295.
        case Item::FaceCount:
            return static_cast<std::uint32_t>(
                c.states.FaceCounts()[static_cast<std::size_t>(row.bit)]);
        case Item::ModuleUnit:
            return static_cast<std::uint32_t>(c.space.Units()[static_cast<std::size_t>(row.bit)]);
        // Needs a state of its own, since `c.state` belongs to the unit asked. A module without a
        // known state counts as not online.
        case Item::ModuleOnline: {
            ModuleState other;
            return c.states.Latest(c.space.Modules()[static_cast<std::size_t>(row.bit)].name,
                                   other) &&
                           other.status == ModuleStatus::Online
                       ? 1
                       : 0;
        }
    }
    return 0;
}

// Whether a data row has a value to serve: read at least once, and the
// module online (or its last values served while it is not).
bool Available(const MapRow& row, const Context& c) {
    if (!IsData(row.item)) return true;
    if (!c.state.Reading(row.reading).valid) return false;
    return c.state.status == ModuleStatus::Online ||
           c.space.Config().offline == ModbusConfig::Offline::LastValue;
}

// The register at `address` of a row (the half of a 32-bit value it is).
std::uint16_t RegisterOf(const MapRow& row, int address, std::uint32_t value,
                         ModbusConfig::WordOrder order) {
    // For 0x3F800000 at addresses 10 and 11, the order Abcd gives 3F80 at 10 and 0000 at 11; the
    // other order swaps them.
    if (row.count == 1) return static_cast<std::uint16_t>(value);
    const bool first = address == row.address;
    const bool high = first == (order == ModbusConfig::WordOrder::Abcd);
    return static_cast<std::uint16_t>(high ? value >> 16 : value & 0xFFFF);
}

// Called for functions 01 to 04 only, so the default case is 04.
Table TableOf(std::uint8_t function) {
    switch (function) {
        case 0x01: return Table::Coil;
        case 0x02: return Table::DiscreteInput;
        case 0x03: return Table::HoldingRegister;
        default: return Table::InputRegister;
    }
}

// `pdu` points at the function code inside the caller's frame, and `size` counts from there.
// Nothing that outlives the call may keep the pointer; Write copies the bytes it needs later.
struct Request {
    std::uint16_t transaction;
    std::uint8_t unit;
    std::uint8_t function;
    const std::uint8_t* pdu;
    std::size_t size;

    Outcome Fail(Exception code) const {
        Outcome outcome;
        outcome.answer = ExceptionFrame(transaction, unit, function, code);
        outcome.exception = true;
        return outcome;
    }
    Outcome Answer(const std::vector<std::uint8_t>& body) const {
        Outcome outcome;
        outcome.answer = AnswerFrame(transaction, unit, body);
        return outcome;
    }
};

Outcome Read(const Request& r, Context& c) {
    // Function code, address and quantity: 1 + 2 + 2 bytes.
    if (r.size != 5) return r.Fail(Exception::IllegalValue);
    const int address = Word(r.pdu + 1), quantity = Word(r.pdu + 3);
    const bool bits = r.function <= 0x02;
    if (quantity < 1 || quantity > (bits ? kMostReadBits : kMostReadRegisters))
        return r.Fail(Exception::IllegalValue);
    // Address 65535 with quantity 1 just fits. The sum is an int, so it can't wrap.
    if (address + quantity > 65536) return r.Fail(Exception::IllegalAddress);
    const Table table = TableOf(r.function);
    std::vector<const MapRow*> rows;
    rows.reserve(static_cast<std::size_t>(quantity));
    // One address without a row refuses the whole request. `rows` has one entry per address, so a
    // 32-bit row stands in it twice.
    bool data = false;
    for (int a = address; a < address + quantity; ++a) {
        const MapRow* row = c.unit.At(table, a);
        if (!row) return r.Fail(Exception::IllegalAddress);
        rows.push_back(row);
        data = data || IsData(row->item);
    }
    // The gateway unit has no module name and keeps the default state. If Latest fails, the state
    // is reset, so nothing it may have written is served.
    if (!c.unit.module.name.empty() && !c.states.Latest(c.unit.module.name, c.state))
        c.state = ModuleState{};
    // One reading that is not available fails the whole request, as the answer has no way to mark
    // single values as missing.
    if (data)
        for (const MapRow* row : rows)
            if (!Available(*row, c)) return r.Fail(Exception::TargetFailedToRespond);
    std::vector<std::uint8_t> body = {r.function};
    if (bits) {
        body.push_back(static_cast<std::uint8_t>((quantity + 7) / 8));
        // Zeroed first, since only set bits are written below and the unused bits of the last byte
        // must be 0. Ten bits need two bytes.
        body.resize(body.size() + static_cast<std::size_t>((quantity + 7) / 8), 0);
        // Data starts at body[2], behind function code and byte count, with the lowest bit first:
        // i = 9 lands in bit 1 of body[3].
        for (int i = 0; i < quantity; ++i)
            if (RowValue(*rows[static_cast<std::size_t>(i)], c) & 1)
                body[2 + static_cast<std::size_t>(i / 8)] |=
                    static_cast<std::uint8_t>(1 << (i % 8));
    } else {
        body.push_back(static_cast<std::uint8_t>(quantity * 2));
        // A read may start or end in the middle of a 32-bit value; RegisterOf tells the halves
        // apart by address, not by position in the request.
        const MapRow* last = nullptr;
        std::uint32_t value = 0;
        for (int i = 0; i < quantity; ++i) {
            const MapRow* row = rows[static_cast<std::size_t>(i)];
            if (row != last) value = RowValue(*row, c);  // a 32-bit value once for both halves
            last = row;
            PutWord(body, RegisterOf(*row, address + i, value, c.space.Config().wordOrder));
        }
    }
    return r.Answer(body);
}

// The command that writes `row` with `payload`.
CommandRequest Command(const MapRow& row, const std::string& payload) {
    // With one command per channel, channel 3 gives the kind's key followed by "/3/set"; otherwise
    // the key is followed by "/set".
    CommandRequest request;
    request.module = row.module;
    const KindDescriptor& kind = Describe(row.reading);
    request.command = kind.command == CommandShape::PerChannel
                          ? std::string(kind.key) + "/" + std::to_string(row.channel) + "/set"
                          : std::string(kind.key) + "/set";
    request.payload = payload;
    return request;
}

// A holding register's value as a command payload; empty when the value
// cannot be one (exception 03).
std::string RegisterPayload(const MapRow& row, const Context& c, std::uint16_t word) {
    switch (row.item) {
        case Item::Code: {
            const PollConfig* poll = c.unit.module.Poll(row.reading);
            const bool isSigned = poll && SignedCodes(*poll, row.channel);
            // The word FFFF is -1 on a signed channel and 65535 on any other.
            const int code = isSigned ? static_cast<std::int16_t>(word) : word;
            const CodeRange codes =
                poll ? ChannelCodes(Describe(row.reading), poll->Channel(row.channel))
                     : CodeRange{0, 0};
            if (code < codes.low || code > codes.high) return "";
            // The prefix tells a raw code from the plain number that FloatPayload writes for a
            // value in units.
            return "raw:" + std::to_string(code);
        }
        case Item::StateByte:
            // A write takes only 0 or 1, although a read shows the whole byte.
            if (word > 1) return "";
            return std::to_string(word);
        default: return "";
    }
}

// Infinity and NaN have no payload and so end as an illegal value. Nine significant digits are
// enough to get exactly the same float back.
std::string FloatPayload(float value) {
    if (!std::isfinite(value)) return "";
    char text[32];
    std::snprintf(text, sizeof text, "%.9g", static_cast<double>(value));
    return text;
}

// The values are appended outside the fixed buffer, so a long list isn't cut off.
std::string Describe(const Request& r, int address, const std::string& values) {
    char head[64];
    std::snprintf(head, sizeof head, "unit %d function %02X address %d value ", r.unit, r.function,
                  address);
    return head + values;
}

// `success` is the answer's body, held back until FinishWrite knows that every command succeeded.
Outcome Pending(const Request& r, std::vector<CommandRequest> commands,
                std::vector<std::uint8_t> success, std::string what) {
    Outcome outcome;
    outcome.kind = Outcome::Kind::Write;
    outcome.write.transaction = r.transaction;
    outcome.write.unit = r.unit;
    outcome.write.function = r.function;
    outcome.write.success = std::move(success);
    outcome.write.commands = std::move(commands);
    outcome.write.what = std::move(what);
    return outcome;
}

// Every check comes before the commands are handed out, so a refused request writes nothing, not
// even its valid part.
Outcome Write(const Request& r, Context& c) {
    // Ensures that address and the word behind it can be read.
    if (r.size < 5) return r.Fail(Exception::IllegalValue);
    const int address = Word(r.pdu + 1);
    const bool single = r.function == 0x05 || r.function == 0x06;
    const bool coils = r.function == 0x05 || r.function == 0x0F;
    int quantity = 1;
    if (single) {
        if (r.size != 5) return r.Fail(Exception::IllegalValue);
    } else {
        quantity = Word(r.pdu + 3);
        // The size is tested first because pdu[5], the byte count, is read further down.
        if (r.size < 6 || quantity < 1 || quantity > (coils ? kMostWriteBits : kMostWriteRegisters))
            return r.Fail(Exception::IllegalValue);
        // Ten coils need 2 data bytes and so a PDU of 8. The byte count and the real length must
        // both match the quantity.
        const std::size_t bytes = coils ? static_cast<std::size_t>((quantity + 7) / 8)
                                        : static_cast<std::size_t>(quantity) * 2;
        if (r.pdu[5] != bytes || r.size != 6 + bytes) return r.Fail(Exception::IllegalValue);
    }
    if (address + quantity > 65536) return r.Fail(Exception::IllegalAddress);
    const Table table = coils ? Table::Coil : Table::HoldingRegister;
    // A read-only row is refused just like a missing one, and one such address refuses the whole
    // range.
    for (int a = address; a < address + quantity; ++a) {
        const MapRow* row = c.unit.At(table, a);
        if (!row || !row->writable) return r.Fail(Exception::IllegalAddress);
    }
    if (r.function == 0x05) {
        const std::uint16_t value = Word(r.pdu + 3);
        // A single coil knows two values, FF00 for on and 0000 for off.
        if (value != 0xFF00 && value != 0x0000) return r.Fail(Exception::IllegalValue);
    }
    if (!c.states.Latest(c.unit.module.name, c.state)) c.state = ModuleState{};
    // Only Offline is refused here, while Read wants a module that is Online or a configuration
    // that serves last values.
    if (c.state.status == ModuleStatus::Offline) return r.Fail(Exception::TargetFailedToRespond);

    std::vector<CommandRequest> commands;
    std::string values;
    const auto note = [&](const std::string& value) {
        values += (values.empty() ? "" : ",") + value;
    };
    if (coils) {
        for (int i = 0; i < quantity; ++i) {
            // Packed coils have the lowest bit first, as in a read: the tenth coil is bit 1 of
            // pdu[7].
            const bool on =
                r.function == 0x05 ? Word(r.pdu + 3) == 0xFF00 : (r.pdu[6 + i / 8] >> (i % 8)) & 1;
            commands.push_back(Command(*c.unit.At(table, address + i), on ? "1" : "0"));
            note(on ? "1" : "0");
        }
    } else {
        // The values start behind the address in a single write, and behind address, quantity and
        // byte count in a multiple one.
        const std::uint8_t* words = r.pdu + (single ? 3 : 6);
        // The step is at the end of the body, since a float takes two registers and a code one.
        for (int i = 0; i < quantity;) {
            const MapRow& row = *c.unit.At(table, address + i);
            std::string payload;
            // A float can't be written by function 06, nor by a range that starts or ends in its
            // middle; otherwise a value would be put together from one new half.
            if (row.count == 2) {
                // Both halves of a float in one request, in the configured order.
                if (address + i != row.address || i + 1 >= quantity)
                    return r.Fail(Exception::IllegalValue);
                // With Abcd, the words 3F80 and 0000 give 1.0. The words are widened to 32 bits
                // before the shift.
                const std::uint32_t a = Word(words + 2 * i), b = Word(words + 2 * i + 2);
                const bool abcd = c.space.Config().wordOrder == ModbusConfig::WordOrder::Abcd;
                payload = FloatPayload(BitsFloat(abcd ? a << 16 | b : b << 16 | a));
            } else {
                payload = RegisterPayload(row, c, Word(words + 2 * i));
            }
            // Also drops the commands already collected for earlier registers of this request.
            if (payload.empty()) return r.Fail(Exception::IllegalValue);
            commands.push_back(Command(row, payload));
            note(payload);
            i += row.count;
        }
    }
    // Single writes echo the request; multiple ones answer address and quantity.
    return Pending(r, std::move(commands), std::vector<std::uint8_t>(r.pdu, r.pdu + 5),
                   Describe(r, address, values));
}

}  // namespace

// `frame` must be complete: bytes 0 and 1 hold the transaction, byte 6 the unit and byte 7 the
// function code, all read without a length check. `size` includes the header.
Outcome HandleRequest(const RegisterSpace& space, const StateSource& states,
                      const std::uint8_t* frame, std::size_t size,
                      std::chrono::system_clock::time_point now) {
    const Request r{static_cast<std::uint16_t>(frame[0] << 8 | frame[1]), frame[6], frame[7],
                    frame + 7, size - kHeaderSize};
    // A unit that isn't configured gets an exception, not silence, so the client needn't wait for
    // a timeout.
    const UnitSpace* unit = space.Unit(r.unit);
    if (!unit) return r.Fail(Exception::PathUnavailable);
    Context c{space, states, *unit, ModuleState{}, now};
    switch (r.function) {
        case 0x01:
        case 0x02:
        case 0x03:
        case 0x04: return Read(r, c);
        case 0x05:
        case 0x06:
        case 0x0F:
        case 0x10:
            // With writes off the function itself is refused, before the address is looked at.
            if (!space.Config().writable) return r.Fail(Exception::IllegalFunction);
            return Write(r, c);
        default: return r.Fail(Exception::IllegalFunction);
    }
}

// Returns 0 for success. A refused argument is the client's mistake and becomes an illegal value;
// any other code, or none at all, becomes a device failure.
std::uint8_t AnswerException(const CommandAnswer& answer) {
    if (!answer.code) return static_cast<std::uint8_t>(Exception::DeviceFailure);
    if (*answer.code == 0) return 0;
    if (*answer.code == kBadArgument) return static_cast<std::uint8_t>(Exception::IllegalValue);
    return static_cast<std::uint8_t>(Exception::DeviceFailure);
}

std::vector<std::uint8_t> FinishWrite(const PendingWrite& write,
                                      const std::vector<CommandAnswer>& answers, bool& exception,
                                      std::string& result) {
    // The first failure in the order of the commands decides the answer. The exception doesn't
    // mean that nothing was written: other commands of the same request may have succeeded.
    for (const CommandAnswer& answer : answers) {
        const std::uint8_t code = AnswerException(answer);
        if (code == 0) continue;
        exception = true;
        char text[16];
        std::snprintf(text, sizeof text, "exception %02X", code);
        result = text + (answer.error.empty() ? std::string() : ": " + answer.error);
        return ExceptionFrame(write.transaction, write.unit, write.function,
                              static_cast<Exception>(code));
    }
    exception = false;
    result = "done";
    return AnswerFrame(write.transaction, write.unit, write.success);
}

}  // namespace qmgw::modbus
