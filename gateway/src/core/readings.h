// One poll's reading and its JSON payload, and the deadband that keeps
// unchanged analog inputs from being published again.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "core/config.h"
#include "core/payload_writer.h"
#include "core/reading_kinds.h"

namespace qmgw {

// A channel's value in its units: the raw code (as the module reads it
// back; signed channels take it as their 12-bit two's complement) through
// the channel's scaling, or the code itself when it has none.
double ScaledValue(const ChannelConfig& channel, int raw);
// The decimals a channel's value in units is written with.
inline int ValueDecimals(const ChannelConfig& channel) {
    return channel.scaling ? channel.decimals : 0;
}

// Writes a reading's payload, by the kind's shape:
//   analog    {"time": "...", "values": [raw codes], "scaled": [values in units]}
//   state     {"time": "...", "value": n}
//   labelled  {"time": "...", "in1": a, "in2": b, "out": c}
// `time` is when the read started.
void WriteReadingPayload(PayloadWriter& writer, const KindDescriptor& kind, const PollConfig& poll,
                         const std::vector<int>& values,
                         std::chrono::system_clock::time_point time);

// One analog channel's value in units as a plain number (the value topics).
void WritePlainValue(PayloadWriter& writer, const ChannelConfig& channel, int raw);
std::string PlainValue(const ChannelConfig& channel, int raw);

// True when `now` should be published after `last` (empty: nothing published
// yet): always without a deadband, else when a channel moved by more than it.
bool BeyondDeadband(const std::vector<int>& last, const std::vector<int>& now,
                    const std::optional<int>& deadband);

}  // namespace qmgw
