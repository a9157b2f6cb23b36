// Fault modes that tests switch on per channel, and how a fault turns one
// normal answer into what the module actually sends.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "channel.h"

namespace devsim {

enum class FaultKind {
    kSilent,     // never answer
    kReject,     // answer "N" and CR (command channel)
    kClose,      // close the connection instead of answering
    kReset,      // reset the connection (RST) instead of answering
    kLong,       // answer `amount` bytes too long
    kShort,      // answer `amount` bytes too short
    kSlow,       // answer one byte every `amount` ms
    kDelay,      // answer after `amount` ms
    kBadHeader,  // first byte of the answer changed
    kRaw,        // send `raw` instead of the answer
};

struct Fault {
    FaultKind kind = FaultKind::kSilent;
    unsigned amount = 0;
    std::string raw;
    std::vector<std::string> only;  // tags it acts on; empty: every answer
    int remaining = -1;             // answers still to affect; -1: until cleared

    std::string Describe() const;
};

class FaultTable {
  public:
    // words: KIND [ARG] [only=TAG,TAG...] [times=N]. Returns an error text, or
    // an empty string when the fault is now set for the channel.
    std::string Set(Channel channel, const std::vector<std::string>& words);
    void Clear(Channel channel) { faults_[ChannelIndex(channel)].reset(); }
    void ClearAll() { faults_ = {}; }
    std::string Describe(Channel channel) const;

    // The fault that acts on this output, if any, counted against its `times`.
    // Without only=, a fault acts on outputs that carry reply bytes; with it, on
    // the named steps (so "reset only=S0" breaks a setup session at "S0").
    std::optional<Fault> Take(Channel channel, const SessionOutput& output);

  private:
    std::array<std::optional<Fault>, kChannelCount> faults_;
};

enum class EndAction { kNone, kClose, kReset };

struct Piece {
    unsigned delay_ms = 0;  // after the previous piece
    std::string bytes;
};

struct Delivery {
    std::vector<Piece> pieces;
    EndAction end = EndAction::kNone;
};

// What is sent for `output` on `channel` under `fault` (none: the plain reply).
Delivery Shape(Channel channel, const SessionOutput& output, const std::optional<Fault>& fault);

// One-line help on fault syntax, for the control interface.
std::string FaultHelp();

}  // namespace devsim
