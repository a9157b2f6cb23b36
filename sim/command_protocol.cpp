/*
 * Answers a text command protocol from a simulated device state. CommandSession::Feed gathers
 * bytes into lines ended by CR and passes each line to AnswerCommand, which picks a handler by the
 * first letter. Handlers check the whole line before they store anything, so a rejected command
 * leaves the state as it was. The note of an answer carries the outcome: empty for success,
 * otherwise the reason, which Feed turns into the log verdict.
 */
#include "command_protocol.h"

#include <optional>

#include "text_codec.h"

namespace devsim {
namespace {

// Longest request of the table is 17 characters before the CR; anything much
// longer is garbage and is answered without waiting for a CR forever.
constexpr std::size_t kMaxLineLength = 64;

// The client gets the same rejection bytes whatever went wrong; the reason travels only in the
// note, which must not be empty or Feed would log the command as accepted.
CommandAnswer Reject(std::string tag, std::string why) {
    return {std::move(tag), std::string(kCommandRejection), std::move(why)};
}

std::string Reply(std::string_view data, bool closing_cr = true) {
    std::string reply(kCommandHeader);
    reply += data;
    if (closing_cr) reply += '\r';
    return reply;
}

std::string OutputCodes(const AnalogOutputState& out) {
    std::string data;
    for (std::uint16_t code : out.codes) data += HexField(code, 4);
    return data;
}

// A two-hex-digit value field after the letter, within [low, high].
std::optional<std::uint8_t> ByteField(std::string_view line, unsigned low, unsigned high) {
    // The letter and two digits make exactly three characters.
    if (line.size() != 3) return std::nullopt;
    auto value = ParseUpperHex(line.substr(1, 2));
    if (!value || *value < low || *value > high) return std::nullopt;
    return static_cast<std::uint8_t>(*value);
}

std::optional<std::uint16_t> CodeField(std::string_view text) {
    auto value = ParseUpperHex(text);
    // The length test is needed besides the limit: "FFF" has an allowed value but too few digits.
    if (!value || text.size() != 4 || *value > kMaxOutputCode) return std::nullopt;
    return static_cast<std::uint16_t>(*value);
}

// Commands "f", "n", "s", "h", "o" with one hex byte: store it, echo it.
CommandAnswer SetByte(std::string_view line, unsigned low, unsigned high, std::uint8_t* target,
                      std::uint8_t* second_target = nullptr) {
    std::string tag(1, line[0]);
    auto value = ByteField(line, low, high);
    if (!value) {
        return Reject(tag, "expects two upper-case hex digits in " + HexField(low, 2) + "-" +
                               HexField(high, 2));
    }
    *target = *value;
    // The "f" command uses this to keep the input and output sides on the same offset setting.
    if (second_target) *second_target = *value;
    return {tag, Reply(HexField(*value, 2)), ""};
}

// Reads its digits as decimal, unlike the other value commands; the hex echo looks the same
// because only 0 to 3 get through.
CommandAnswer SetRange(std::string_view line, AnalogInputState& in) {
    auto value = line.size() == 3 ? ParseDecimalDigits(line.substr(1, 2)) : std::nullopt;
    if (!value || *value > 3) return Reject("g", "expects two decimal digits 00-03");
    in.range = static_cast<std::uint8_t>(*value);
    return {"g", Reply(HexField(*value, 2)), ""};
}

// Reports the sums already held in the state, six hex digits each, and changes nothing.
CommandAnswer Conversion(std::string_view line, const AnalogInputState& in) {
    if (line.size() != 1) return Reject("c", "takes no value");
    std::string data;
    for (std::uint32_t sum : in.sums) data += HexField(sum, 6);
    return {"c", Reply(data), ""};
}

CommandAnswer Settings(std::string_view line, const AnalogInputState& in) {
    if (line.size() != 1) return Reject("r", "takes no value");
    std::string data = HexField(in.offset_binary, 2) + HexField(in.other_setting, 2) +
                       HexField(in.timing_factor, 2) + HexField(in.sample_count, 2);
    // The settings reply is the one reply without a closing CR.
    return {"r", Reply(data, false), ""};
}

CommandAnswer Outputs(std::string_view line, AnalogOutputState& out) {
    if (line.size() == 1) return {"d", Reply(OutputCodes(out)), ""};
    // 17 is the letter plus four codes of four digits.
    if (line.size() != 17) return Reject("d", "expects no value or four 4-digit codes");
    // Codes are collected here first, so that a bad third code does not leave the first two
    // already set.
    std::array<std::uint16_t, kAnalogOutputChannels> codes{};
    for (std::size_t i = 0; i < codes.size(); ++i) {
        // Code i starts behind the letter and the i codes before it: for i = 2 that is position 9.
        auto code = CodeField(line.substr(1 + 4 * i, 4));
        if (!code) return Reject("d", "code " + std::to_string(i + 1) + " is not 0000-0FFF");
        codes[i] = *code;
    }
    out.codes = codes;
    return {"d", Reply(OutputCodes(out)), ""};
}

CommandAnswer OneOutput(std::string_view line, AnalogOutputState& out) {
    if (line.size() != 7) return Reject("t", "expects a 2-digit channel and a 4-digit code");
    auto channel = ParseUpperHex(line.substr(1, 2));
    auto code = CodeField(line.substr(3, 4));
    // The channel becomes an array index below, so it must be checked before the store.
    if (!channel || *channel > 3) return Reject("t", "channel is not 00-03");
    if (!code) return Reject("t", "code is not 0000-0FFF");
    out.codes[*channel] = *code;
    // The reply lists the codes of all channels, not just the one that changed.
    return {"t", Reply(OutputCodes(out)), ""};
}

// The bare letter reads the output back; with two digits it sets it, to 00 or 01 only.
CommandAnswer DigitalOutput(std::string_view line, DeviceState& state) {
    if (line.size() == 1) return {"o", Reply(HexField(state.digital_out, 2)), ""};
    return SetByte(line, 0, 1, &state.digital_out);
}

CommandAnswer BareRead(std::string_view line, std::string_view data) {
    std::string tag(1, line[0]);
    if (line.size() != 1) return Reject(tag, "takes no value");
    return {tag, Reply(data), ""};
}

}  // namespace

CommandAnswer AnswerCommand(std::string_view line, DeviceState& state) {
    // The handlers read line[0] or cut from position 1 without checking, so an empty line has to
    // stop here.
    if (line.empty()) return Reject("?", "empty line");
    AnalogInputState& in = state.analog_in;
    switch (line[0]) {
        case 'f': return SetByte(line, 0, 1, &in.offset_binary, &state.analog_out.offset_binary);
        case 'n': return SetByte(line, 1, 255, &in.sample_count);
        case 'g': return SetRange(line, in);
        case 's': return SetByte(line, 0, 255, &in.scan_speed);
        case 'h': return SetByte(line, 1, 255, &in.channel_interval);
        case 'r': return Settings(line, in);
        case 'c': return Conversion(line, in);
        case 'd': return Outputs(line, state.analog_out);
        case 't': return OneOutput(line, state.analog_out);
        case 'o': return DigitalOutput(line, state);
        case 'i': return BareRead(line, HexField(state.digital_in, 2));
        case 'v': return BareRead(line, state.firmware);
        default: return Reject("?", "unknown command");
    }
}

// An unfinished line stays in line_ until a later call brings its CR, so a command may arrive in
// pieces, and one call may yield no output or several. Only CR ends a line; any other byte, a line
// feed included, becomes part of the command.
std::vector<SessionOutput> CommandSession::Feed(std::string_view bytes) {
    std::vector<SessionOutput> outputs;
    for (char c : bytes) {
        if (c != '\r') {
            line_ += c;
            // 64 bytes may wait for their CR; the 65th triggers the rejection, and the byte after
            // it starts a new line.
            if (line_.size() <= kMaxLineLength) continue;
            outputs.push_back(
                {"?", line_, std::string(kCommandRejection), false,
                 "rejected: no CR within " + std::to_string(kMaxLineLength) + " bytes"});
            line_.clear();
            continue;
        }
        CommandAnswer answer = AnswerCommand(line_, state_);
        std::string note = answer.note.empty() ? "" : "rejected: " + answer.note;
        // The CR was not stored in line_, so it is put back to make the request show the bytes as
        // received.
        outputs.push_back({answer.tag, line_ + '\r', answer.reply, false, note});
        line_.clear();
    }
    return outputs;
}

}  // namespace devsim
