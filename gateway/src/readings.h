// One poll's reading and its JSON payload, and the deadband that keeps
// unchanged analog inputs from being published again.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "config.h"

namespace qmgw {

struct Reading {
    ReadingKind kind;
    // ai: 8 channel values, ao: 4 codes, di/do: one state, pins: in1, in2, out.
    std::vector<int> values;
    std::chrono::system_clock::time_point time;  // the poll's scheduled moment
};

// {"time": "...", "values": [...]} for ai and ao, {"time": "...", "value": n}
// for di and do, {"time": "...", "in1": a, "in2": b, "out": c} for pins.
std::string ReadingPayload(const Reading& reading);

// True when `now` should be published after `last` (empty: nothing published
// yet): always without a deadband, else when a channel moved by more than it.
bool BeyondDeadband(const std::vector<int>& last, const std::vector<int>& now,
                    const std::optional<int>& deadband);

}  // namespace qmgw
