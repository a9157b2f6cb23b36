/*
 * Turns a command topic and its payload into a checked Command, and an outcome into the JSON
 * answer. ParseCommand first settles whether the topic is a command for a reading this module
 * polls; if not, it is ignored without an answer. From there on a bad size, channel or value is
 * refused with a text. Values go through AnalogCode or SwitchState, which both end in a raw
 * integer. The functions keep no state between calls.
 */
#include "core/commands.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>

#include "core/number_text.h"
#include "core/payload_writer.h"
#include "core/reading_kinds.h"
#include "core/result_names.h"
#include "core/time_text.h"

namespace qmgw {
namespace {

std::string Trimmed(const std::string& text) {
    // The casts to unsigned char matter: isspace is undefined for negative values, which a plain
    // char can hold for bytes above 127. Text that is all blanks gives an empty string.
    std::size_t start = 0, end = text.size();
    while (start < end && std::isspace(static_cast<unsigned char>(text[start]))) ++start;
    while (end > start && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
    return text.substr(start, end - start);
}

std::string Upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// "0", "1", "ON", "OFF" (any case).
std::optional<int> SwitchState(const std::string& payload) {
    const std::string text = Upper(Trimmed(payload));
    if (text == "0" || text == "OFF") return 0;
    if (text == "1" || text == "ON") return 1;
    return std::nullopt;
}

// A decimal whole number with an optional sign, no other characters.
std::optional<long> WholeNumber(const std::string& payload) {
    const std::string text = Trimmed(payload);
    // Skips a sign if there is one. When nothing follows, as in "" or "-", the index equals the
    // length and there is no number. The limit of 12 characters includes the sign.
    std::size_t i = (!text.empty() && (text[0] == '-' || text[0] == '+')) ? 1 : 0;
    if (i == text.size() || text.size() > 12) return std::nullopt;
    for (std::size_t j = i; j < text.size(); ++j)
        if (!std::isdigit(static_cast<unsigned char>(text[j]))) return std::nullopt;
    return std::stol(text);
}

// A value in units is written in at most this many characters.
constexpr std::size_t kMaxNumberText = 32;

std::string Shown(double value, int decimals) {
    PayloadWriter writer;
    writer.Fixed(value, decimals);
    return writer.Text();
}

// The raw code an analog output's payload asks for: "raw:CODE"; a value in
// units with a scaling; a whole code without. `error` says why not.
std::optional<int> AnalogCode(const KindDescriptor& kind, const ChannelConfig& channel,
                              const std::string& payload, std::string& error) {
    // A signed channel takes its own codes only; an unsigned one also the
    // library's negative form of the upper half.
    const CodeRange channelCodes = ChannelCodes(kind, channel);
    const int commandLow = kind.commandLow;
    // With command codes of -2048 to 4095, raw:3000 is accepted on an unsigned channel but refused
    // on a signed one, whose codes end at 2047.
    const int commandHigh = channel.signedCodes ? channelCodes.high : kind.commandHigh;
    const std::string codes = std::to_string(commandLow) + " to " + std::to_string(commandHigh);
    const std::string text = Trimmed(payload);
    const std::string rawPrefix = "raw:";
    const bool prefixed = text.compare(0, rawPrefix.size(), rawPrefix) == 0;
    if (prefixed || !channel.scaling) {
        // WholeNumber trims again, so "raw: 100" works too. The prefix itself must be in lower
        // case.
        const auto code = WholeNumber(prefixed ? text.substr(rawPrefix.size()) : text);
        if (code && *code >= commandLow && *code <= commandHigh) return static_cast<int>(*code);
        error = prefixed ? "raw:CODE takes a whole CODE from " + codes
                         : "payload must be a whole number from " + codes + " (or raw:CODE)";
        return std::nullopt;
    }
    // In units: the range that the channel's codes map to.
    const Scaling& scaling = *channel.scaling;
    const double a = scaling.ToUnits(channelCodes.low), b = scaling.ToUnits(channelCodes.high);
    // A scaling may fall while the codes rise, for example code 0 for 100 and code 4095 for 0, so
    // the two ends are put in order before the range check.
    const double low = std::min(a, b), high = std::max(a, b);
    const std::string unit = channel.unit.empty() ? "" : " " + channel.unit;
    // Text over the limit is not parsed at all and gets the same refusal as text that is no
    // number.
    const auto value = text.size() <= kMaxNumberText ? DecimalNumber(text) : std::nullopt;
    // Half a code of slack, so that a range end written with its decimals is taken.
    const double slack = std::fabs(scaling.ToUnits(0.5) - scaling.ToUnits(0));
    if (!value || *value < low - slack || *value > high + slack) {
        error = "payload must be a number from " + Shown(low, channel.decimals) + " to " +
                Shown(high, channel.decimals) + unit + " (at most " +
                std::to_string(kMaxNumberText) + " characters), or raw:CODE with CODE from " +
                codes;
        return std::nullopt;
    }
    // Example: with codes 0 to 4095 mapped to 0 to 10, "4.5" gives 1842.75 and so code 1843.
    const long code = std::lround(scaling.ToRaw(*value));
    // The slack lets a value lie half a code outside the range, and lround rounds halves away from
    // zero: 4095.5 would become 4096 and -0.5 would become -1. The clamp brings both back to the
    // end codes.
    return static_cast<int>(std::clamp<long>(code, channelCodes.low, channelCodes.high));
}

ParsedCommand Refuse(const std::string& error) { return ParsedCommand{std::nullopt, error, false}; }

}  // namespace

ParsedCommand ParseCommand(const ModuleConfig& module, const std::string& rest,
                           const std::string& payload) {
    Command command{};
    command.name = rest;
    const std::string oversize = "payload of " + std::to_string(payload.size()) +
                                 " bytes refused (at most " + std::to_string(kMaxCommandPayload) +
                                 ")";
    const std::size_t slash = rest.find('/');
    const KindDescriptor* kind = FindKind(rest.substr(0, slash));
    // The missing slash must be caught before `below` is cut: npos + 1 wraps to 0, and the whole
    // topic would be taken as the part below the kind.
    if (!kind || slash == std::string::npos) return ParsedCommand{std::nullopt, "", true};
    // A kind the module does not poll takes no commands, neither set nor get.
    const PollConfig* poll = module.Poll(kind->kind);
    if (!poll) return ParsedCommand{std::nullopt, "", true};
    const std::string below = rest.substr(slash + 1);
    // Handled before the switch on the command shape, so that kinds without an output can still be
    // read. The payload's size is checked, its content is not.
    if (below == "get") {
        if (payload.size() > kMaxCommandPayload) return Refuse(oversize);
        command.kind = Command::Kind::Read;
        command.reading = kind->kind;
        return ParsedCommand{command, "", false};
    }
    const std::string tail = "/set";
    std::string channelText;
    switch (kind->command) {
        case CommandShape::None: return ParsedCommand{std::nullopt, "", true};
        case CommandShape::Whole:
            if (below != "set") return ParsedCommand{std::nullopt, "", true};
            break;
        case CommandShape::PerChannel:
            // The length test keeps the subtraction from wrapping: a bare "set" is shorter than
            // "/set" and is ignored. For "ao/2/set", `below` is "2/set" and the channel text
            // becomes "2".
            if (below.size() < tail.size() ||
                below.compare(below.size() - tail.size(), tail.size(), tail) != 0)
                return ParsedCommand{std::nullopt, "", true};
            channelText = below.substr(0, below.size() - tail.size());
            break;
    }
    // Checked only once the topic is known to be a command, so a large payload on an unrelated
    // topic is ignored, not answered.
    if (payload.size() > kMaxCommandPayload) return Refuse(oversize);
    command.kind = Command::Kind::Set;
    command.reading = kind->kind;
    if (kind->command == CommandShape::PerChannel) {
        const auto channel = WholeNumber(channelText);
        // Comparing with the number written back allows one spelling per channel: "2" passes,
        // while "02" and "+2" are refused although they parse.
        if (!channel || channelText != std::to_string(*channel) || *channel < 1 ||
            *channel > kind->channels)
            return Refuse("unknown " + std::string(kind->entityName) + " channel '" + channelText +
                          "' (channels 1-" + std::to_string(kind->channels) + ")");
        command.channel = static_cast<int>(*channel);
    }
    std::string error;
    const std::optional<int> value =
        kind->shape == ValueShape::Analog
            ? AnalogCode(*kind, poll->Channel(command.channel), payload, error)
            : SwitchState(payload);
    // AnalogCode fills `error` whenever it returns no value and SwitchState has no text to give,
    // so an empty `error` here means a switch payload.
    if (!value) return Refuse(error.empty() ? "payload must be 0, 1, ON or OFF" : error);
    command.value = *value;
    return ParsedCommand{command, "", false};
}

std::string ResultPayload(const std::string& commandName, const std::optional<int>& value,
                          const std::optional<int>& code, const std::string& error) {
    // The ordered type writes the keys in the order they are set here; a plain nlohmann::json
    // would sort them by name.
    nlohmann::ordered_json payload;
    payload["time"] = IsoTime(std::chrono::system_clock::now());
    payload["command"] = commandName;
    if (value) payload["value"] = *value;
    // The keys "code" and "name" are present in both cases, null without a code, while "value" and
    // "error" are left out when there is nothing to say.
    if (code) {
        payload["code"] = *code;
        payload["name"] = ResultName(*code);
    } else {
        payload["code"] = nullptr;
        payload["name"] = nullptr;
    }
    if (!error.empty()) payload["error"] = error;
    // Texts from the network (a topic level in "command") may hold any bytes;
    // replace what is not UTF-8 instead of failing.
    return payload.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace qmgw
