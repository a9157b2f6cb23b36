/*
 * Holds at most one fault per channel and applies it to outgoing replies. Set parses the words of
 * a command into a fault and stores it. For an output, a server calls Take, which decides whether
 * the fault applies and uses up one count, and then Shape, which turns the reply and the fault
 * into timed pieces and an end action. Shape relies on Take: some kinds may only reach it with a
 * reply that is not empty. One table of kinds drives the names, the parsing and the channel
 * checks.
 */
#include "faults.h"

#include <algorithm>

#include "command_protocol.h"
#include "text_codec.h"

namespace devsim {
namespace {

// The columns of allowed follow ChannelIndex, so reordering the channels means reordering each
// row.
struct KindInfo {
    FaultKind kind;
    const char* name;
    bool takes_amount;
    bool changes_reply_bytes;     // needs an output that carries a reply
    bool allowed[kChannelCount];  // discovery, setup, command, pin
};

constexpr KindInfo kKinds[] = {
    {FaultKind::kSilent, "silent", false, true, {true, true, true, true}},
    {FaultKind::kReject, "reject", false, true, {false, false, true, false}},
    {FaultKind::kClose, "close", false, false, {false, true, true, true}},
    {FaultKind::kReset, "reset", false, false, {false, true, true, true}},
    {FaultKind::kLong, "long", true, true, {true, true, true, true}},
    {FaultKind::kShort, "short", true, true, {true, true, true, true}},
    {FaultKind::kSlow, "slow", true, true, {false, true, true, true}},
    {FaultKind::kDelay, "delay", true, true, {true, true, true, true}},
    {FaultKind::kBadHeader, "badheader", false, true, {false, false, true, true}},
    {FaultKind::kRaw, "raw", false, false, {true, true, true, true}},
};

const KindInfo& InfoOf(FaultKind kind) {
    for (const KindInfo& info : kKinds) {
        if (info.kind == kind) return info;
    }
    // Only a kind without a row gets here, and it is treated as the first row, silent.
    return kKinds[0];
}

unsigned DefaultAmount(FaultKind kind, Channel channel) {
    switch (kind) {
        case FaultKind::kLong:
            // Enough to overrun each channel's reply before any CR: a 31-byte
            // datagram, 9 bytes for a 7-byte command reply, 8 for a pin reply.
            switch (channel) {
                case Channel::kDiscovery: return 1;
                case Channel::kCommand: return 2;
                case Channel::kPin: return 3;
                case Channel::kSetup: return 4;
            }
            return 1;
        case FaultKind::kShort: return 1;
        case FaultKind::kSlow: return 20;
        case FaultKind::kDelay: return 1000;
        default: return 0;
    }
}

std::vector<std::string> SplitList(const std::string& text) {
    std::vector<std::string> items;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find(',', start);
        if (end == std::string::npos) end = text.size();
        // Empty items are skipped, so "a,,b" gives two tags and "," gives none, which Set refuses.
        if (end > start) items.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return items;
}

std::string LongFiller(Channel channel, unsigned amount) {
    return std::string(amount, ChannelIsBinary(channel) ? '\0' : '0');
}

}  // namespace

std::string Fault::Describe() const {
    const KindInfo& info = InfoOf(kind);
    std::string text = info.name;
    if (info.takes_amount) text += " " + std::to_string(amount);
    if (kind == FaultKind::kRaw) text += " " + HexEncode(raw);
    if (!only.empty()) {
        text += " only=";
        for (std::size_t i = 0; i < only.size(); ++i) text += (i ? "," : "") + only[i];
    }
    // A negative count means no limit: it is not shown, and Take does not count it down.
    if (remaining >= 0) text += " times=" + std::to_string(remaining);
    return text;
}

// Returns an empty string on success, otherwise the error text. The table is written only at the
// very end, so a refused command leaves the channel's earlier fault in force; an accepted one
// replaces it whole.
std::string FaultTable::Set(Channel channel, const std::vector<std::string>& words) {
    if (words.empty()) return "missing fault kind";
    std::vector<std::string> rest(words.begin() + 1, words.end());
    std::string name = words[0];
    Fault fault;
    // Two setup faults by the names people look for.
    if (channel == Channel::kSetup && name == "no-opening") {
        name = "silent";
        // Only a preset: an only= option later in the command replaces it.
        fault.only = {"opening"};
    } else if (channel == Channel::kSetup && name == "break-s0") {
        name = "reset";
        fault.only = {"S0"};
    }
    const KindInfo* info = nullptr;
    for (const KindInfo& candidate : kKinds) {
        if (name == candidate.name) info = &candidate;
    }
    if (!info) return "unknown fault kind '" + name + "'";
    if (!info->allowed[ChannelIndex(channel)]) {
        return std::string("fault '") + info->name + "' does not apply to the " +
               ChannelName(channel) + " channel";
    }
    fault.kind = info->kind;
    // The default stands unless a number follows: in "long only=S0" the word after the kind holds
    // an equals sign, so it is read as an option and the amount stays at the setup default of 4.
    fault.amount = DefaultAmount(info->kind, channel);

    std::size_t next = 0;
    if (info->kind == FaultKind::kRaw) {
        if (rest.empty()) return "raw needs the bytes to send, in hex";
        auto bytes = HexDecode(rest[0]);
        if (!bytes || bytes->empty()) return "raw bytes are not hex: '" + rest[0] + "'";
        fault.raw = *bytes;
        next = 1;
    } else if (info->takes_amount && !rest.empty() && rest[0].find('=') == std::string::npos) {
        auto amount = ParseNumber(rest[0]);
        if (!amount || *amount > 600000) return "bad amount '" + rest[0] + "'";
        fault.amount = *amount;
        next = 1;
    }
    for (; next < rest.size(); ++next) {
        const std::string& option = rest[next];
        if (option.rfind("only=", 0) == 0) {
            fault.only = SplitList(option.substr(5));
            if (fault.only.empty()) return "only= needs at least one tag";
        } else if (option.rfind("times=", 0) == 0) {
            auto times = ParseNumber(option.substr(6));
            // The upper bound also keeps the count within int for the cast below.
            if (!times || *times == 0 || *times > 1000000) return "times= needs a count from 1";
            fault.remaining = static_cast<int>(*times);
        } else {
            return "unexpected '" + option + "'";
        }
    }
    faults_[ChannelIndex(channel)] = fault;
    return "";
}

std::string FaultTable::Describe(Channel channel) const {
    const auto& fault = faults_[ChannelIndex(channel)];
    return fault ? fault->Describe() : "none";
}

std::optional<Fault> FaultTable::Take(Channel channel, const SessionOutput& output) {
    auto& slot = faults_[ChannelIndex(channel)];
    if (!slot) return std::nullopt;
    const Fault& fault = *slot;
    const bool named =
        std::find(fault.only.begin(), fault.only.end(), output.tag) != fault.only.end();
    // Without tags a fault waits for an output that carries a reply; with tags the tag alone
    // decides, so close, reset and raw can also act on a tagged output that has no reply.
    const bool matches = fault.only.empty() ? !output.reply.empty() : named;
    if (!matches) return std::nullopt;
    if (InfoOf(fault.kind).changes_reply_bytes && output.reply.empty()) return std::nullopt;
    // Copied before counting down, since the last use empties the slot. The copy keeps the count
    // from before this use, so times=2 is logged as times=2, then times=1, and then the fault is
    // gone.
    Fault taken = fault;
    if (slot->remaining > 0 && --slot->remaining == 0) slot.reset();
    return taken;
}

Delivery Shape(Channel channel, const SessionOutput& output, const std::optional<Fault>& fault) {
    Delivery delivery;
    delivery.end = output.end_after ? EndAction::kClose : EndAction::kNone;
    std::string reply = output.reply;
    unsigned delay = 0;
    if (fault) {
        switch (fault->kind) {
            // Also overrides end_after: the client gets neither bytes nor a close.
            case FaultKind::kSilent: return {{}, EndAction::kNone};
            case FaultKind::kReject: reply = std::string(kCommandRejection); break;
            case FaultKind::kClose: return {{}, EndAction::kClose};
            case FaultKind::kReset: return {{}, EndAction::kReset};
            case FaultKind::kLong:
                // Filler goes before a closing CR, so the reply overruns before the
                // client sees the CR that would end its read.
                if (!reply.empty() && reply.back() == '\r' && !ChannelIsBinary(channel)) {
                    // Amount 3 turns "A1\r" into "A1000\r".
                    reply.insert(reply.size() - 1, LongFiller(channel, fault->amount));
                } else {
                    reply += LongFiller(channel, fault->amount);
                }
                break;
            case FaultKind::kShort:
                // Clamped at 0, so cutting 10 from a 7-byte reply leaves nothing instead of
                // wrapping round to a huge size.
                reply.resize(reply.size() > fault->amount ? reply.size() - fault->amount : 0);
                break;
            case FaultKind::kSlow:
                for (std::size_t i = 0; i < reply.size(); ++i) {
                    // Each delay counts from the previous byte, so 5 bytes at 20 ms are complete
                    // after 80 ms.
                    delivery.pieces.push_back({i == 0 ? 0 : fault->amount, reply.substr(i, 1)});
                }
                return delivery;
            case FaultKind::kDelay: delay = fault->amount; break;
            // Index 0 exists because Take withholds this kind from outputs without a reply.
            case FaultKind::kBadHeader: reply[0] = ChannelIsBinary(channel) ? '\xEE' : '?'; break;
            case FaultKind::kRaw: reply = fault->raw; break;
        }
    }
    // An empty reply yields no piece, so only the end action is left to carry out.
    if (!reply.empty()) delivery.pieces.push_back({delay, reply});
    return delivery;
}

std::string FaultHelp() {
    return "fault CHANNEL KIND [ARG] [only=TAG,...] [times=N]; KIND: silent reject close reset "
           "long [N] short [N] slow [MS] delay [MS] badheader raw HEX; setup also no-opening, "
           "break-s0";
}

}  // namespace devsim
