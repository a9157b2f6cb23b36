/*
 * Holds the table with one row per reading kind and the small functions that answer questions from
 * it. The Read and Set adapters give the device calls one signature, so a row can carry them as
 * plain function pointers. The static_assert checks at compile time that the rows stand in the
 * enum's order, which lets Describe index the table directly; FindKind searches it by key instead.
 * The channel functions take a row and a channel number counted from 1, and choose by the row's
 * shape and output mask.
 */
#include "core/reading_kinds.h"

#include <cstring>

#include "qm_argument_ranges.h"

namespace qmgw {
namespace {

int ReadAi(DeviceAccess& device, const std::string& host, std::vector<int>& values) {
    return device.ReadAnalogInputs(host, values);
}
int ReadAo(DeviceAccess& device, const std::string& host, std::vector<int>& values) {
    return device.ReadAnalogOutputs(host, values);
}
// A single state comes back as the call's result (0 or more) or its failure.
int StateAsValue(int rc, std::vector<int>& values) {
    // A negative result is a failure and leaves values as they were. Anything else is the state
    // itself, so it moves into values and the result becomes 0: a call that returns 255 gives
    // values {255} and result 0.
    if (rc < 0) return rc;
    values.assign(1, rc);
    return 0;
}
int ReadDi(DeviceAccess& device, const std::string& host, std::vector<int>& values) {
    return StateAsValue(device.ReadDigitalInput(host), values);
}
int ReadDo(DeviceAccess& device, const std::string& host, std::vector<int>& values) {
    return StateAsValue(device.ReadDigitalOutput(host), values);
}
int ReadPins(DeviceAccess& device, const std::string& host, std::vector<int>& values) {
    return device.ReadPins(host, values);
}
int SetAo(DeviceAccess& device, const std::string& host, int channel, int value) {
    return device.SetAnalogOutput(host, channel, value);
}
// The channel is ignored, as in SetPin: these kinds have a single output, and the unnamed
// parameter is there to fit the signature of KindDescriptor::set.
int SetDo(DeviceAccess& device, const std::string& host, int, int value) {
    return device.SetDigitalOutput(host, value);
}
int SetPin(DeviceAccess& device, const std::string& host, int, int value) {
    return device.SetPinOutput(host, value);
}

// The outputs mask has bit 0 for channel 1: 0xF marks channels 1 to 4 of ao, 1u the one channel of
// do, and 4u (bit 2) channel 3 of pins, the one labelled "out". Row order matters, because
// Describe uses the enum value as the index.
constexpr std::array<KindDescriptor, kAllReadingKinds.size()> kTable = {{
    {ReadingKind::AnalogInputs,
     "ai",
     qm::ranges::AI_CHANNEL.high,
     ValueShape::Analog,
     {},
     {},
     0u,
     CommandShape::None,
     0,
     0,
     0,
     0,
     ReadAi,
     nullptr,
     "7608 analog inputs",
     "analog input",
     "ai"},
    {ReadingKind::AnalogOutputs,
     "ao",
     qm::ranges::AO_CHANNEL.high,
     ValueShape::Analog,
     {},
     {},
     0xFu,
     CommandShape::PerChannel,
     qm::ranges::AO_VALUE.low,
     qm::ranges::AO_VALUE.high,
     0,
     qm::ranges::AO_VALUE.high,
     ReadAo,
     SetAo,
     "7204 analog outputs",
     "analog output",
     "ao"},
    {ReadingKind::DigitalInput,
     "di",
     1,
     ValueShape::State,
     {},
     {},
     0u,
     CommandShape::None,
     0,
     0,
     0,
     0,
     ReadDi,
     nullptr,
     "digital I/O",
     "digital input",
     "di"},
    {ReadingKind::DigitalOutput,
     "do",
     1,
     ValueShape::State,
     {},
     {},
     1u,
     CommandShape::Whole,
     0,
     1,
     0,
     1,
     ReadDo,
     SetDo,
     "digital I/O",
     "digital output",
     "do"},
    {ReadingKind::Pins,
     "pins",
     3,
     ValueShape::Labelled,
     {"in1", "in2", "out"},
     {"pin input 1", "pin input 2", "pin output"},
     4u,
     CommandShape::Whole,
     0,
     1,
     0,
     1,
     ReadPins,
     SetPin,
     "7x30 pin I/O",
     "pin",
     "pin_"},
}};

// Every enumerator has a row (the switch has no default: -Wswitch names a
// missing one), and the rows stand in the enum's order.
constexpr bool Listed(ReadingKind kind) {
    switch (kind) {
        case ReadingKind::AnalogInputs:
        case ReadingKind::AnalogOutputs:
        case ReadingKind::DigitalInput:
        case ReadingKind::DigitalOutput:
        case ReadingKind::Pins: return true;
    }
    // Reached when the value is none of the enumerators, for instance after a cast from a number.
    return false;
}
constexpr bool RowsInOrder() {
    // A row passes when its kind equals both its index and the entry in kAllReadingKinds, it has 1
    // to 8 channels, and its command shape, set function and output mask agree: all three present,
    // or all three absent. A row with a set function but CommandShape::None therefore stops the
    // build.
    for (std::size_t i = 0; i < kTable.size(); ++i)
        if (kTable[i].kind != kAllReadingKinds[i] ||
            static_cast<std::size_t>(kTable[i].kind) != i || !Listed(kTable[i].kind) ||
            kTable[i].channels < 1 || kTable[i].channels > 8 ||
            (kTable[i].command != CommandShape::None) != (kTable[i].set != nullptr) ||
            (kTable[i].outputs != 0) != (kTable[i].set != nullptr))
            return false;
    return true;
}
static_assert(RowsInOrder(), "kReadingKinds: one complete row per ReadingKind, in order");

}  // namespace

const std::array<KindDescriptor, kAllReadingKinds.size()> kReadingKinds = kTable;

const KindDescriptor& Describe(ReadingKind kind) {
    // No bounds check: this relies on kind being a real enumerator and on the order that
    // RowsInOrder proves.
    return kReadingKinds[static_cast<std::size_t>(kind)];
}

const KindDescriptor* FindKind(const std::string& key) {
    // The comparison is exact, including case. The returned pointer refers to the table itself, so
    // it stays valid while the program runs and the caller must not free it.
    for (const KindDescriptor& kind : kReadingKinds)
        if (key == kind.key) return &kind;
    return nullptr;
}

const char* KindKey(ReadingKind kind) { return Describe(kind).key; }

CodeRange ChannelCodes(const KindDescriptor& kind, const ChannelConfig& channel) {
    // Signed channels split the same number of codes around zero: a readBackHigh of 4095 gives
    // -4096 / 2 = -2048 and, by integer division, 4095 / 2 = 2047.
    if (channel.signedCodes) return {-(kind.readBackHigh + 1) / 2, kind.readBackHigh / 2};
    return {kind.readBackLow, kind.readBackHigh};
}

const char* EntityComponent(const KindDescriptor& kind, int channel) {
    const bool output = IsOutput(kind, channel);
    // For pins, channel 3 is the output and becomes a switch, while channels 1 and 2 become binary
    // sensors.
    if (kind.shape == ValueShape::Analog) return output ? "number" : "sensor";
    return output ? "switch" : "binary_sensor";
}

std::string ChannelLabel(const KindDescriptor& kind, int channel) {
    switch (kind.shape) {
        case ValueShape::Analog: return std::to_string(channel);
        case ValueShape::State: return "";
        // Labels are indexed from 0 and channels from 1. The channel must lie within 1 to 3, as
        // nothing here checks it.
        case ValueShape::Labelled: return kind.labels[static_cast<std::size_t>(channel - 1)];
    }
    return "";
}

std::string DefaultChannelName(const KindDescriptor& kind, int channel) {
    switch (kind.shape) {
        case ValueShape::Analog:
            return std::string(kind.entityName) + " " + std::to_string(channel);
        case ValueShape::State: return kind.entityName;
        case ValueShape::Labelled: return kind.labelNames[static_cast<std::size_t>(channel - 1)];
    }
    return "";
}

}  // namespace qmgw
