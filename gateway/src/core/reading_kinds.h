// Everything that differs between the kinds of reading, in one table: the
// configuration key and topic level, the channels, how a reading is read and
// an output set, the payload's shape, the command topic and the Home
// Assistant component. Adding a kind means a new ReadingKind, a new row in
// kReadingKinds (the static_assert counts them) and, for a new library call,
// a DeviceAccess method; everything else follows from the row.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "core/config.h"
#include "core/device_access.h"

namespace qmgw {

// How a kind's values are written in its payload and what its values mean.
enum class ValueShape {
    Analog,    // "values": [codes], "scaled": [values in units]; one entity per channel
    State,     // "value": n (one state, 0-255; non-zero is on)
    Labelled,  // one key per channel, named by `labels` (0/1 each)
};

// What a kind takes as a command.
enum class CommandShape {
    None,        // read only
    Whole,       // KEY/set with 0, 1, ON or OFF: the kind's output channel
    PerChannel,  // KEY/N/set with a value per channel (analog outputs)
};

struct KindDescriptor {
    ReadingKind kind;
    const char* key;  // configuration key and topic level
    int channels;     // values per reading
    ValueShape shape;
    std::array<const char*, 3> labels;      // Labelled: the keys of the channels
    std::array<const char*, 3> labelNames;  // Labelled: their entities' default names
    // Which channels are outputs (bit i: channel i+1); the others are inputs.
    unsigned outputs;
    CommandShape command;
    // The codes a command takes (outputs), and the range they read back in
    // (a negative analog output code reads back as its 12-bit form).
    int commandLow, commandHigh;
    int readBackLow, readBackHigh;
    // Reads the kind's values (`channels` of them); the library's code.
    int (*read)(DeviceAccess& device, const std::string& host, std::vector<int>& values);
    // Sets an output: channel 1-based (PerChannel), value the raw code or state.
    int (*set)(DeviceAccess& device, const std::string& host, int channel, int value);
    const char* model;         // what the module has for this kind, for Home Assistant
    const char* entityName;    // "analog input" (+ " N" for several channels)
    const char* objectPrefix;  // Home Assistant object ids: prefix + channel label
};

// One row per ReadingKind, in the enum's order (checked where it is defined).
extern const std::array<KindDescriptor, kAllReadingKinds.size()> kReadingKinds;

const KindDescriptor& Describe(ReadingKind kind);
// The kind whose key is `key`, or null.
const KindDescriptor* FindKind(const std::string& key);

inline bool IsOutput(const KindDescriptor& kind, int channel) {
    return (kind.outputs >> (channel - 1)) & 1u;
}
// The codes an analog output channel takes in units and shows in its
// readings: 0..4095, or -2048..2047 for a channel with signed codes.
struct CodeRange {
    int low, high;
};
CodeRange ChannelCodes(const KindDescriptor& kind, const ChannelConfig& channel);
// A code as the module reads it back (0..4095), as the channel shows it.
inline int ShownCode(const ChannelConfig& channel, int raw) {
    return channel.signedCodes && raw >= 2048 ? raw - 4096 : raw;
}

// The Home Assistant component of a channel: sensor, number, binary_sensor or switch.
const char* EntityComponent(const KindDescriptor& kind, int channel);
// The channel's name in topics and object ids: "1".."8", "in1", or "" for a single state.
std::string ChannelLabel(const KindDescriptor& kind, int channel);
// A channel's entity name when none is configured: "analog input 3", "pin output".
std::string DefaultChannelName(const KindDescriptor& kind, int channel);

}  // namespace qmgw
