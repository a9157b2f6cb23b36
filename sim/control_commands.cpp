/*
 * Runs one text command against a Module and returns its reply lines. ExecuteControl trims and
 * splits the line, then picks a handler by the first word: Get reads, Set writes, SetFault
 * switches faults, and the resets clear the journal or the whole state. The handlers work directly
 * on the module's state, journal and faults, so a change is visible to the next command. Reading
 * and writing share the same key tables, which keeps both directions in step.
 */
#include "control_commands.h"

#include <functional>
#include <sstream>

#include "text_codec.h"

namespace devsim {
namespace {

// A device value that the control interface can set and read as a decimal
// number (0x-prefixed hex accepted on input).
struct NumberKey {
    const char* name;
    // Returns a reference, so one accessor serves both get and set.
    std::function<std::uint8_t&(DeviceState&)> field;
    // Largest value accepted, inclusive. It must stay within 255, because Set narrows the number
    // to one byte.
    unsigned max;
};

// Built on the first call and kept for the life of the program, so the pointers that FindNumberKey
// returns stay valid. The order here is also the order of the lines in "get state".
const std::vector<NumberKey>& NumberKeys() {
    static const std::vector<NumberKey> keys{
        {"ai.offset_binary",
         [](DeviceState& s) -> std::uint8_t& { return s.analog_in.offset_binary; }, 255},
        {"ai.other_setting",
         [](DeviceState& s) -> std::uint8_t& { return s.analog_in.other_setting; }, 255},
        {"ai.timing_factor",
         [](DeviceState& s) -> std::uint8_t& { return s.analog_in.timing_factor; }, 255},
        {"ai.sample_count",
         [](DeviceState& s) -> std::uint8_t& { return s.analog_in.sample_count; }, 255},
        {"ai.range", [](DeviceState& s) -> std::uint8_t& { return s.analog_in.range; }, 3},
        {"ai.scan_speed", [](DeviceState& s) -> std::uint8_t& { return s.analog_in.scan_speed; },
         255},
        {"ai.channel_interval",
         [](DeviceState& s) -> std::uint8_t& { return s.analog_in.channel_interval; }, 255},
        {"da.offset_binary",
         [](DeviceState& s) -> std::uint8_t& { return s.analog_out.offset_binary; }, 255},
        {"do", [](DeviceState& s) -> std::uint8_t& { return s.digital_out; }, 255},
        {"di", [](DeviceState& s) -> std::uint8_t& { return s.digital_in; }, 255},
        {"pins", [](DeviceState& s) -> std::uint8_t& { return s.pins; }, 255},
    };
    return keys;
}

// Names one bit of the same byte that the "pins" key reads and writes as a whole.
struct PinBitKey {
    const char* name;
    std::uint8_t bit;
};
// With pins at 5 (0x04 + 0x01), pin.in1 and pin.out read 1 and pin.in2 reads 0.
constexpr PinBitKey kPinBits[] = {{"pin.in1", 0x01}, {"pin.in2", 0x02}, {"pin.out", 0x04}};

// Sent as it stands, one entry per reply line. It is not built from the key tables, so a new key
// or a changed limit has to be entered here as well.
const char* const kHelp[] = {
    "ping                                answers pong",
    "get KEY | set KEY VALUE             device values, decimal (0x.. accepted):",
    "    ai.offset_binary ai.other_setting ai.timing_factor ai.sample_count",
    "    ai.range ai.scan_speed ai.channel_interval da.offset_binary",
    "    do di pins pin.in1 pin.in2 pin.out",
    "get ai [N]                          channel sums (1-8) as the 6 hex digits sent",
    "set ai N VALUE                      the value reads report for channel N (decimal, in the",
    "                                    present format); its sum is VALUE x ai.sample_count",
    "set ai N [raw] HEX6                 the channel's sum as the 6 hex digits sent",
    "get da [N] | set da N HEX4          output codes (1-4) as the 4 hex digits sent",
    "get version | set version TEXT      firmware text, padded with blanks to 20",
    "get ip | set ip A.B.C.D             the module's address (set: as if given by ARP)",
    "get mac | get state                 hardware address; every device value",
    "get requests [CHANNEL]              hex of the bytes of each connection/datagram ('-': none);",
    "                                    the first 16 KiB of each, then ' +N' for N bytes not kept",
    "get connections [CHANNEL]           connections accepted (datagrams for discovery)",
    "get records | get setup             record lines and outcome of the last setup session",
    "get fault CHANNEL                   the fault switched on, or none",
    "fault CHANNEL KIND [ARG] [only=TAG,...] [times=N] | fault CHANNEL clear | fault clear",
    "    KIND: silent reject close reset long [N] short [N] slow [MS] delay [MS]",
    "          badheader raw HEX; setup also: no-opening break-s0",
    "    TAG: command letter; setup opening M S0 record RS; pin read write; discovery query",
    "reset-log                           forget requests, counts and setup records",
    "reset                               reset-log, clear faults, device values to defaults",
    "CHANNEL: discovery setup command pin",
};

ControlReply Ok(std::vector<std::string> lines = {"ok"}) { return {true, std::move(lines)}; }
// The client recognises a refused command by this "error:" prefix at the start of the reply, so
// the wording must keep it.
ControlReply Error(const std::string& text) { return {false, {"error: " + text}}; }

// Splits on any run of whitespace, so no word is empty and the original spacing is lost. Set
// therefore takes the version text from the line instead.
std::vector<std::string> Words(std::string_view line) {
    std::istringstream stream{std::string(line)};
    std::vector<std::string> words;
    for (std::string word; stream >> word;) words.push_back(word);
    return words;
}

// Gives null when the name is not in the table, which lets the callers go on to other kinds of
// key.
const NumberKey* FindNumberKey(const std::string& name) {
    for (const NumberKey& key : NumberKeys()) {
        if (name == key.name) return &key;
    }
    return nullptr;
}

const PinBitKey* FindPinBit(const std::string& name) {
    for (const PinBitKey& key : kPinBits) {
        if (name == key.name) return &key;
    }
    return nullptr;
}

// Turns the channel number as typed, counted from 1, into an array index. With a count of 8, "1"
// gives 0 and "8" gives 7, while "0", "9" and text that is not a number give nothing.
std::optional<std::size_t> ChannelNumber(const std::string& text, std::size_t count) {
    auto number = ParseDecimalDigits(text);
    if (!number || *number < 1 || *number > count) return std::nullopt;
    return *number - 1;
}

// Six digits hold the 24 bits of a sum, with one blank between channels and none at either end.
std::string Sums(const AnalogInputState& in) {
    std::string text;
    for (std::uint32_t sum : in.sums) text += (text.empty() ? "" : " ") + HexField(sum, 6);
    return text;
}

std::string Codes(const AnalogOutputState& out) {
    std::string text;
    for (std::uint16_t code : out.codes) text += (text.empty() ? "" : " ") + HexField(code, 4);
    return text;
}

std::vector<std::string> StateLines(const Module& module) {
    // A copy, because the accessors take a non-const DeviceState and the module is const here.
    DeviceState state = module.state;
    std::vector<std::string> lines;
    for (const NumberKey& key : NumberKeys()) {
        lines.push_back(std::string(key.name) + " " + std::to_string(key.field(state)));
    }
    lines.push_back("ai " + Sums(state.analog_in));
    lines.push_back("da " + Codes(state.analog_out));
    lines.push_back("version " + state.firmware);
    return lines;
}

// One line per journal entry. The channel name goes in front only when several channels are listed
// together, so that a query for a single channel returns bare hex.
std::vector<std::string> RequestLines(const Module& module, Channel channel, bool with_name) {
    std::vector<std::string> lines;
    for (const RequestEntry& entry : module.journal.Of(channel).requests) {
        // A connection that sent nothing still gets a line, so the number of lines matches the
        // number of entries.
        std::string hex = entry.bytes.empty() ? "-" : HexEncode(entry.bytes);
        if (entry.not_kept > 0) hex += " +" + std::to_string(entry.not_kept);
        lines.push_back(with_name ? std::string(ChannelName(channel)) + " " + hex : hex);
    }
    return lines;
}

std::vector<std::string> SetupLines(const SetupReport& setup) {
    std::vector<std::string> lines{"sessions " + std::to_string(setup.sessions),
                                   "state " + setup.state};
    // Address and number are optional and their lines are left out when unset, so a reader should
    // look for the word at the start of a line and not count lines.
    if (setup.address) lines.push_back("address " + FormatIpv4(*setup.address));
    if (setup.number) lines.push_back("number " + std::to_string(*setup.number));
    lines.push_back(std::string("applied ") + (setup.applied ? "yes" : "no"));
    for (const std::string& error : setup.errors) lines.push_back("error " + error);
    return lines;
}

// Tries the table keys first, then the names handled one by one. An unknown name falls through to
// the error at the end.
ControlReply Get(const std::vector<std::string>& words, Module& module) {
    if (words.size() < 2) return Error("get what? (try help)");
    const std::string& key = words[1];
    // Empty stands for no argument, which means all channels for the keys that take one, except
    // "fault", which needs a channel.
    const std::string argument = words.size() > 2 ? words[2] : "";
    if (words.size() > 3) return Error("too many words");
    if (const NumberKey* number = FindNumberKey(key))
        return Ok({std::to_string(number->field(module.state))});
    if (const PinBitKey* pin = FindPinBit(key))
        return Ok({(module.state.pins & pin->bit) ? "1" : "0"});
    if (key == "ai") {
        if (argument.empty()) return Ok({Sums(module.state.analog_in)});
        auto channel = ChannelNumber(argument, kAnalogInputChannels);
        if (!channel) return Error("ai channel is 1-8");
        return Ok({HexField(module.state.analog_in.sums[*channel], 6)});
    }
    if (key == "da") {
        if (argument.empty()) return Ok({Codes(module.state.analog_out)});
        auto channel = ChannelNumber(argument, kAnalogOutputChannels);
        if (!channel) return Error("da channel is 1-4");
        return Ok({HexField(module.state.analog_out.codes[*channel], 4)});
    }
    if (key == "version") return Ok({module.state.firmware});
    // The callback may be unset, and calling an empty std::function would throw.
    if (key == "ip") return Ok({module.current_address ? module.current_address() : "?"});
    if (key == "mac") return Ok({FormatMac(module.mac)});
    if (key == "state") return Ok(StateLines(module));
    if (key == "records") return Ok(module.journal.setup().records);
    if (key == "setup") return Ok(SetupLines(module.journal.setup()));
    if (key == "requests" || key == "connections" || key == "fault") {
        // Unset means every channel.
        std::optional<Channel> only;
        if (!argument.empty()) {
            only = ChannelFromName(argument);
            if (!only) return Error("unknown channel '" + argument + "'");
        } else if (key == "fault") {
            return Error("get fault CHANNEL");
        }
        std::vector<std::string> lines;
        for (Channel channel : kAllChannels) {
            if (only && channel != *only) continue;
            // Naming a channel drops the prefix, so the reply is the bare count and a test can
            // compare it directly.
            const std::string prefix = only ? "" : std::string(ChannelName(channel)) + " ";
            if (key == "requests") {
                for (auto& line : RequestLines(module, channel, !only)) lines.push_back(line);
            } else if (key == "connections") {
                lines.push_back(prefix + std::to_string(module.journal.Of(channel).connections));
            } else {
                // Needs no prefix: "fault" without a channel was refused above, so exactly one
                // channel gets here.
                lines.push_back(module.faults.Describe(channel));
            }
        }
        // May hold no lines at all, for example when nothing has connected yet. The client returns
        // that as an empty list.
        return Ok(lines);
    }
    return Error("unknown key '" + key + "' (try help)");
}

// "set ai N VALUE": the value that a conversion read then reports for the
// channel, in the device's present format (two's complement -32768..32767,
// or offset binary 0..65535). The device sends sums, so the channel's sum
// becomes VALUE times the present sample count, as a 24-bit two's complement
// number; a later change of the sample count changes the value read, as on
// the device.
ControlReply SetAnalogInputValue(const std::vector<std::string>& words, Module& module) {
    if (words.size() != 4) return Error("set ai CHANNEL VALUE, or set ai CHANNEL raw HEX6");
    auto channel = ChannelNumber(words[2], kAnalogInputChannels);
    if (!channel) return Error("ai channel is 1-8");
    AnalogInputState& in = module.state.analog_in;
    // Any non-zero setting selects offset binary, not just 1.
    const bool offset_binary = in.offset_binary != 0;
    const long low = offset_binary ? 0 : -32768;
    const long high = offset_binary ? 65535 : 32767;
    const std::string& text = words[3];
    // The sign is taken off and the digits are parsed alone: "-32768" gives magnitude 32768 and
    // value -32768, which is just the lower limit.
    const bool negative = !text.empty() && text[0] == '-';
    auto magnitude = ParseDecimalDigits(std::string_view(text).substr(negative ? 1 : 0));
    const long value =
        magnitude ? (negative ? -static_cast<long>(*magnitude) : static_cast<long>(*magnitude)) : 0;
    // The bound on the magnitude throws out numbers too large for the cast to long above to be
    // relied on. The exact limits of the present format are then applied to the signed value.
    if (!magnitude || *magnitude > 65536 || value < low || value > high) {
        return Error(std::string("the value is a decimal number from ") + std::to_string(low) +
                     " to " + std::to_string(high) +
                     (offset_binary ? " (offset binary)" : " (two's complement)") +
                     "; a raw sum: set ai CHANNEL raw HEX6");
    }
    // Every value times 0 would store the same sum, so the value could not be read back.
    if (in.sample_count == 0)
        return Error("ai.sample_count is 0: no value can be read; give a raw sum");
    // Sums are kept around zero in both formats, so offset binary is shifted down first. With 10
    // samples, 40000 becomes 7232 and the sum is 72320, stored as 011A80.
    const long average = offset_binary ? value - 32768 : value;
    const long sum = average * in.sample_count;  // |sum| <= 32768 * 255, within 24 bits
    // Adding 2^24 gives the 24-bit two's complement form. In two's complement format, -5 with 10
    // samples is -50, stored as FFFFCE.
    in.sums[*channel] = static_cast<std::uint32_t>(sum < 0 ? sum + 0x1000000 : sum);
    return Ok();
}

// Takes the line as well as its words, because the version text may contain blanks that the split
// removes. Each branch checks its input completely before it writes, so a refused command leaves
// the state as it was.
ControlReply Set(std::string_view line, const std::vector<std::string>& words, Module& module) {
    if (words.size() < 3) return Error("set KEY VALUE");
    const std::string& key = words[1];
    if (key == "version") {
        // The rest of the line after "set version ", blanks included.
        const std::size_t start = line.find("version") + 8;
        // The 8 skips the seven letters of the key and one separator. In "set version  1.0", with
        // two blanks, the second blank is therefore part of the text.
        std::string text(line.substr(std::min(start, line.size())));
        if (text.size() > kFirmwareTextLength)
            return Error("version text is at most 20 characters");
        // Keeps the stored text at its full fixed length. This also restores trailing blanks that
        // ExecuteControl trimmed from the line.
        text.resize(kFirmwareTextLength, ' ');
        module.state.firmware = text;
        return Ok();
    }
    // Six hex digits are a raw sum, with or without "raw": no value in range
    // is written with six digits.
    const bool raw_sum =
        key == "ai" && ((words.size() == 5 && words[3] == "raw") ||
                        (words.size() == 4 && words[3].size() == 6 && ParseUpperHex(words[3])));
    // "-32768" is six characters long too, but the minus sign is no hex digit, so it is taken as a
    // value. "000100" is a raw sum of 0x100, not the value 100.
    if (key == "ai" && !raw_sum) return SetAnalogInputValue(words, module);
    if (key == "ai" || key == "da") {
        // The word count for "ai" was already settled by raw_sum.
        if (key == "da" && words.size() != 4) return Error("set da CHANNEL HEX4");
        const bool input = key == "ai";
        auto channel =
            ChannelNumber(words[2], input ? kAnalogInputChannels : kAnalogOutputChannels);
        if (!channel) return Error(input ? "ai channel is 1-8" : "da channel is 1-4");
        const std::size_t width = input ? 6 : 4;
        // The last word holds the digits whether or not "raw" stands before them.
        const std::string& digits = words.back();
        // The width must match exactly, so leading zeros are required. It also limits a code to 16
        // bits, so the narrowing below loses nothing.
        auto value = digits.size() == width ? ParseUpperHex(digits) : std::nullopt;
        if (!value) return Error("value is " + std::to_string(width) + " upper-case hex digits");
        if (input) {
            module.state.analog_in.sums[*channel] = *value;
        } else {
            module.state.analog_out.codes[*channel] = static_cast<std::uint16_t>(*value);
        }
        return Ok();
    }
    if (words.size() != 3) return Error("set " + key + " VALUE");
    if (key == "ip") {
        auto address = ParseIpv4(words[2]);
        if (!address) return Error("not a dotted IPv4 address");
        // The change goes through the callback, and both a missing callback and a refusal by it
        // end in the same error.
        if (!module.take_address || !module.take_address(*address, "control")) {
            return Error("could not change the address (see the log)");
        }
        return Ok();
    }
    // A bad number is not reported yet, so that an unknown key gets its own error first. Each
    // branch below has to test the value before using it.
    auto value = ParseNumber(words[2]);
    if (const NumberKey* number = FindNumberKey(key)) {
        if (!value || *value > number->max)
            return Error(key + " is 0-" + std::to_string(number->max));
        number->field(module.state) = static_cast<std::uint8_t>(*value);
        return Ok();
    }
    if (const PinBitKey* pin = FindPinBit(key)) {
        if (!value || *value > 1) return Error(key + " is 0 or 1");
        // Changes only the named bit: with pins at 0x05, setting pin.in1 to 0 leaves 0x04.
        module.state.pins = static_cast<std::uint8_t>(*value ? (module.state.pins | pin->bit)
                                                             : (module.state.pins & ~pin->bit));
        return Ok();
    }
    return Error("unknown key '" + key + "' (try help)");
}

// "clear" directly after the verb drops the faults of all channels, and after a channel name only
// those of that channel. Both forms are matched before the words are read as a fault to set.
ControlReply SetFault(const std::vector<std::string>& words, Module& module) {
    if (words.size() == 2 && words[1] == "clear") {
        module.faults.ClearAll();
        return Ok();
    }
    if (words.size() < 3) return Error(FaultHelp());
    auto channel = ChannelFromName(words[1]);
    if (!channel) return Error("unknown channel '" + words[1] + "'");
    if (words.size() == 3 && words[2] == "clear") {
        module.faults.Clear(*channel);
        return Ok();
    }
    // Passes on everything after the channel: "fault command delay 6000 only=c" hands over
    // "delay", "6000" and "only=c". An empty result means the fault was accepted.
    std::string problem = module.faults.Set(*channel, {words.begin() + 2, words.end()});
    if (!problem.empty()) return Error(problem);
    return Ok();
}

}  // namespace

ControlReply ExecuteControl(std::string_view line, Module& module) {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.remove_suffix(1);
    // Split after the trimming above, so neither the words nor the version text that Set cuts from
    // the line can end in a carriage return.
    const std::vector<std::string> words = Words(line);
    if (words.empty()) return Error("empty command (try help)");
    const std::string& verb = words[0];
    ControlReply reply;
    if (verb == "ping") {
        reply = Ok({"pong"});
    } else if (verb == "help") {
        reply = Ok({std::begin(kHelp), std::end(kHelp)});
    } else if (verb == "get") {
        reply = Get(words, module);
    } else if (verb == "set") {
        reply = Set(line, words, module);
    } else if (verb == "fault") {
        // Handles the fault command in all its forms, including both clears.
        reply = SetFault(words, module);
    } else if (verb == "reset-log" && words.size() == 1) {
        // Device values and faults stay as they are. With extra words the command does not match
        // and is refused as unknown, so a mistyped line clears nothing.
        module.journal.Clear();
        reply = Ok();
    } else if (verb == "reset" && words.size() == 1) {
        module.journal.Clear();
        module.faults.ClearAll();
        // Replaces the whole state at once, so a field added to DeviceState is reset too. The
        // module's hardware address and callbacks lie outside it and are kept.
        module.state = DeviceState{};
        reply = Ok();
    } else {
        reply = Error("unknown command '" + verb + "' (try help)");
    }
    // An empty line ends a reply on the socket, so no line of a reply is empty.
    for (std::string& text : reply.lines) {
        // Only empty texts are replaced. A reply with no lines at all stays that way.
        if (text.empty()) text = "-";
    }
    return reply;
}

}  // namespace devsim
