/*
 * Turns a command, given as the rest of its topic and its payload, into a Command to carry out,
 * and builds the JSON text that answers one. ParseCommand first matches the topic against the
 * kinds that the module polls, then checks the payload. It ends in one of three ways: a command, a
 * refusal with its text, or a mark that the topic names no command of this module. Nothing is kept
 * between calls and no module is contacted, so a value out of range is refused before any device
 * call.
 */
#include "commands.h"

#include <nlohmann/json.hpp>

#include <cctype>
#include <chrono>

#include "qm_argument_ranges.h"
#include "result_names.h"
#include "time_text.h"
#include "topics.h"

namespace qmgw {
namespace {

// Text made only of blanks gives an empty string. The casts to unsigned char, here and in the
// helpers below, are needed because the character functions are undefined for negative values,
// which a payload byte above 127 can be.
std::string Trimmed(const std::string& text) {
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
    // Blanks go first, then the case: " on" followed by a line feed becomes "ON" and gives 1.
    const std::string text = Upper(Trimmed(payload));
    if (text == "0" || text == "OFF") return 0;
    if (text == "1" || text == "ON") return 1;
    return std::nullopt;
}

// A decimal whole number with an optional sign, no other characters.
std::optional<long> WholeNumber(const std::string& payload) {
    const std::string text = Trimmed(payload);
    // `i` is the place of the first digit: 1 for "-12", 0 for "12". A lone sign has i == size, as
    // empty text does, and both are refused.
    std::size_t i = (!text.empty() && (text[0] == '-' || text[0] == '+')) ? 1 : 0;
    if (i == text.size() || text.size() > 12) return std::nullopt;
    for (std::size_t j = i; j < text.size(); ++j)
        if (!std::isdigit(static_cast<unsigned char>(text[j]))) return std::nullopt;
    // Leading zeros are read as decimal, so "007" gives 7; the sign is passed on to stol.
    return std::stol(text);
}

// The last member stays false: the topic was recognised, and the text says what was wrong with the
// request.
ParsedCommand Refuse(const std::string& error) { return ParsedCommand{std::nullopt, error, false}; }

}  // namespace

ParsedCommand ParseCommand(const ModuleConfig& module, const std::string& rest,
                           const std::string& payload) {
    Command command{};
    command.name = rest;
    // "ao/+/set" split around its channel level.
    const std::string ao = Topics::CommandRest(ReadingKind::AnalogOutputs);
    // With "ao/+/set" the head is "ao/" and the tail is "/set".
    const std::string aoHead = ao.substr(0, ao.find('+')), aoTail = ao.substr(ao.find('+') + 1);
    const bool isDo = rest == Topics::CommandRest(ReadingKind::DigitalOutput) &&
                      module.Poll(ReadingKind::DigitalOutput);
    const bool isPins =
        rest == Topics::CommandRest(ReadingKind::Pins) && module.Poll(ReadingKind::Pins);
    // The length test has to come first: it keeps head and tail from overlapping and the
    // subtraction from wrapping. "ao/set" starts with "ao/" and ends with "/set", but its 6
    // characters are fewer than 3 + 4, so it does not match.
    const bool isAo = rest.size() >= aoHead.size() + aoTail.size() &&
                      rest.compare(0, aoHead.size(), aoHead) == 0 &&
                      rest.compare(rest.size() - aoTail.size(), aoTail.size(), aoTail) == 0 &&
                      module.Poll(ReadingKind::AnalogOutputs);
    // Only kinds that the module polls can be read on request. What the payload says is ignored
    // here; just its size is limited.
    for (const PollConfig& poll : module.polls)
        if (rest == Topics::ReadRest(poll.kind)) {
            if (payload.size() > kMaxCommandPayload)
                return Refuse("payload of " + std::to_string(payload.size()) +
                              " bytes refused (at most " + std::to_string(kMaxCommandPayload) +
                              ")");
            command.kind = Command::Kind::Read;
            command.reading = poll.kind;
            return ParsedCommand{command, "", false};
        }
    // Decided before the payload is looked at, so an unknown topic gets this mark even with an
    // oversized payload.
    if (!isDo && !isPins && !isAo) return ParsedCommand{std::nullopt, "", true};
    if (payload.size() > kMaxCommandPayload)
        return Refuse("payload of " + std::to_string(payload.size()) + " bytes refused (at most " +
                      std::to_string(kMaxCommandPayload) + ")");
    if (isDo || isPins) {
        const auto state = SwitchState(payload);
        if (!state) return Refuse("payload must be 0, 1, ON or OFF");
        command.kind = isDo ? Command::Kind::SetDigitalOutput : Command::Kind::SetPinOutput;
        command.value = *state;
        return ParsedCommand{command, "", false};
    }
    // For "ao/3/set" this takes 8 - 3 - 4 = 1 character from place 3, which is "3".
    const std::string channelText =
        rest.substr(aoHead.size(), rest.size() - aoHead.size() - aoTail.size());
    const auto channel = WholeNumber(channelText);
    const qm::ArgumentRange& channels = qm::ranges::AO_CHANNEL;
    // Comparing with the number written out again allows one spelling per channel: "03", "+3" and
    // " 3" all parse as 3 but differ from "3" and are refused.
    if (!channel || channelText != std::to_string(*channel) || !channels.Holds(*channel))
        return Refuse("unknown analog output channel '" + channelText + "' (channels " +
                      std::to_string(channels.low) + "-" + std::to_string(channels.high) + ")");
    const qm::ArgumentRange& codes = qm::ranges::AO_VALUE;
    // More lenient than the channel: blanks around the number, a plus sign and leading zeros are
    // accepted in the payload.
    const auto value = WholeNumber(payload);
    if (!value || !codes.Holds(*value))
        return Refuse("payload must be a whole number from " + std::to_string(codes.low) + " to " +
                      std::to_string(codes.high));
    command.kind = Command::Kind::SetAnalogOutput;
    command.channel = static_cast<int>(*channel);
    command.value = static_cast<int>(*value);
    return ParsedCommand{command, "", false};
}

// "value" and "error" are left out when there is nothing to say, while "code" and "name" are
// always present and are null without a code, so a reader can rely on both keys. The ordered JSON
// type keeps the keys in the order they are set here.
std::string ResultPayload(const std::string& commandName, const std::optional<int>& value,
                          const std::optional<int>& code, const std::string& error) {
    nlohmann::ordered_json payload;
    payload["time"] = IsoTime(std::chrono::system_clock::now());
    payload["command"] = commandName;
    if (value) payload["value"] = *value;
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
