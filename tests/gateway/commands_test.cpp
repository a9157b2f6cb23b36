// Command topics and payloads: what is taken, what is refused and why, and
// what is not a command at all.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/commands.h"
#include "core/readings.h"

namespace {

using qmgw::Command;

// A flag set to false leaves that poll entry out, which is how the tests build a module without a
// given output. The analog outputs are pushed first, so with withAo left true they are polls[0].
// The scaled and signed tests write their channels to polls[0] and would change another reading if
// this order changed.
qmgw::ModuleConfig Module(bool withAo = true, bool withDo = true, bool withPins = true) {
    qmgw::ModuleConfig module;
    module.name = "m1";
    module.ip = "10.77.0.11";
    if (withAo) module.polls.push_back({qmgw::ReadingKind::AnalogOutputs, 100, std::nullopt});
    if (withDo) module.polls.push_back({qmgw::ReadingKind::DigitalOutput, 100, std::nullopt});
    if (withPins) module.polls.push_back({qmgw::ReadingKind::Pins, 100, std::nullopt});
    return module;
}

// Payloads are matched without regard to case or surrounding white space, as " off\n" and "On"
// show. An analog output takes its channel from the middle of the topic, so "ao/4/set" gives
// channel 4, while "do/set" and "pins/set" have no channel and report 0.
TEST(Commands, TakenWithTheirValues) {
    struct Case {
        const char* rest;
        const char* payload;
        qmgw::ReadingKind output;
        int channel, value;
    } cases[] = {
        {"do/set", "1", qmgw::ReadingKind::DigitalOutput, 0, 1},
        {"do/set", " off\n", qmgw::ReadingKind::DigitalOutput, 0, 0},
        {"do/set", "On", qmgw::ReadingKind::DigitalOutput, 0, 1},
        {"pins/set", "0", qmgw::ReadingKind::Pins, 0, 0},
        {"ao/1/set", "-2048", qmgw::ReadingKind::AnalogOutputs, 1, -2048},
        {"ao/4/set", "4095", qmgw::ReadingKind::AnalogOutputs, 4, 4095},
        {"ao/2/set", "+7", qmgw::ReadingKind::AnalogOutputs, 2, 7},
        {"ao/2/set", "raw:4095", qmgw::ReadingKind::AnalogOutputs, 2, 4095},
        {"ao/3/set", " raw:-2048 ", qmgw::ReadingKind::AnalogOutputs, 3, -2048},
    };
    for (const Case& c : cases) {
        const auto parsed = qmgw::ParseCommand(Module(), c.rest, c.payload);
        // The lines below dereference the optional command, so a missing one has to end the test
        // here rather than be noted and passed over.
        ASSERT_TRUE(parsed.command) << c.rest << " " << c.payload << ": " << parsed.error;
        EXPECT_EQ(parsed.command->kind, Command::Kind::Set) << c.rest;
        EXPECT_EQ(parsed.command->reading, c.output) << c.rest;
        EXPECT_EQ(parsed.command->channel, c.channel) << c.rest;
        EXPECT_EQ(parsed.command->value, c.value) << c.rest << " " << c.payload;
        // The name is the topic remainder unchanged, channel included.
        EXPECT_EQ(parsed.command->name, c.rest);
    }
}

// A refusal differs from an ignored topic: there is no command in either case, but here ignored
// stays false and error holds a reason. The channel is matched as text, so "01" and "+1" are
// refused although both would read as the number 1, and the message quotes them as they were sent.
TEST(Commands, RefusedWithAReason) {
    // One byte over the limit. The run of ones would be refused for its value too, so expecting
    // "bytes refused" shows that the length is judged before the content.
    const std::string oversize(qmgw::kMaxCommandPayload + 1, '1');
    struct Case {
        std::string rest, payload, reason;
    } cases[] = {
        {"do/set", "2", "0, 1, ON or OFF"},
        {"do/set", "", "0, 1, ON or OFF"},
        {"do/set", "true", "0, 1, ON or OFF"},
        {"pins/set", "-1", "0, 1, ON or OFF"},
        {"ao/0/set", "1", "channel '0'"},
        {"ao/5/set", "1", "channel '5'"},
        {"ao/01/set", "1", "channel '01'"},
        {"ao/+1/set", "1", "channel '+1'"},
        {"ao//set", "1", "channel ''"},
        {"ao/1/set", "4096", "-2048 to 4095"},
        {"ao/1/set", "-2049", "-2048 to 4095"},
        {"ao/1/set", "0x10", "-2048 to 4095"},
        {"ao/1/set", "99999999999999999999", "-2048 to 4095"},
        {"ao/1/set", "", "-2048 to 4095"},
        {"ao/1/set", oversize, "bytes refused"},
        {"do/set", oversize, "bytes refused"},
    };
    for (const Case& c : cases) {
        const auto parsed = qmgw::ParseCommand(Module(), c.rest, c.payload);
        EXPECT_FALSE(parsed.command) << c.rest << " " << c.payload;
        EXPECT_FALSE(parsed.ignored) << c.rest;
        // The reason is looked for as a part of the message, so the wording around it may change
        // without breaking a row.
        EXPECT_NE(parsed.error.find(c.reason), std::string::npos)
            << c.rest << " '" << c.payload << "': " << parsed.error;
    }
}

// An analog output with a scaling: 4-20 mA over the codes 0-4095.
qmgw::ModuleConfig ScaledModule() {
    qmgw::ModuleConfig module = Module();
    qmgw::ChannelConfig current;
    current.unit = "mA";
    // One code is 16 / 4095, about 0.0039 mA, so 12 mA lies at (12 - 4) / 16 * 4095 = 2047.5.
    current.scaling = qmgw::Scaling{0, 4095, 4, 20};
    current.decimals = 2;
    // Channels are numbered from 1 by their place in the list. The default entry in front fills
    // channel 1 and leaves it unscaled, so one module serves for both kinds of channel.
    module.polls[0].channels = {qmgw::ChannelConfig{}, current};  // channel 2
    return module;
}

// On a scaled channel a bare number is in units and "raw:" marks a code; on an unscaled one the
// bare number is the code. The limit in units is applied after rounding: 20.001 mA gives 4095.26,
// which rounds to 4095 and is taken, while 20.01 mA gives 4097.56 and is refused.
TEST(Commands, AnalogOutputsTakeUnitsWhenScaledAndRawCodesAlways) {
    struct Case {
        const char* rest;
        const char* payload;
        int code;
    } taken[] = {
        {"ao/2/set", "4", 0},
        {"ao/2/set", "20", 4095},
        {"ao/2/set", "12", 2048},        // 2047.5 rounds to the nearest code
        {"ao/2/set", " 12.004 ", 2049},  // 2048.52: the nearest code
        {"ao/2/set", "1.2e1", 2048},
        {"ao/2/set", "20.001", 4095},  // within half a code of the end
        {"ao/2/set", "raw:100", 100},  // a raw code on a scaled channel
        {"ao/2/set", "raw:-2048", -2048},
        {"ao/1/set", "12", 12},  // unscaled: the code itself
    };
    for (const Case& c : taken) {
        const auto parsed = qmgw::ParseCommand(ScaledModule(), c.rest, c.payload);
        ASSERT_TRUE(parsed.command) << c.payload << ": " << parsed.error;
        EXPECT_EQ(parsed.command->value, c.code) << c.payload;
    }
    // The limits in the messages are printed with the channel's two decimals, hence 4.00 and
    // 20.00. The scale sets the limits for units, not the wider range of raw codes: -4 mA would
    // work out at -2047.5, which lies inside -2048 to 4095, and is still refused. The 12 with its
    // long run of zeros is in range and fails by length alone.
    struct Refused {
        const char* rest;
        const char* payload;
        const char* reason;
    } refused[] = {
        {"ao/2/set", "3.99", "from 4.00 to 20.00 mA (at most 32 characters), or raw:CODE"},
        {"ao/2/set", "12.000000000000000000000000000000", "at most 32 characters"},
        {"ao/2/set", "20.01", "from 4.00 to 20.00 mA"},
        {"ao/2/set", "-4", "from 4.00 to 20.00 mA"},
        {"ao/2/set", "nan", "from 4.00 to 20.00 mA"},
        {"ao/2/set", "inf", "from 4.00 to 20.00 mA"},
        {"ao/2/set", "0x10", "from 4.00 to 20.00 mA"},
        {"ao/2/set", "1e999", "from 4.00 to 20.00 mA"},
        // A raw code is refused as one, not as if a number meant a code.
        {"ao/2/set", "raw:4096", "raw:CODE takes a whole CODE from -2048 to 4095"},
        {"ao/2/set", "raw:1.5", "-2048 to 4095"},
        {"ao/2/set", "raw:", "-2048 to 4095"},
        {"ao/1/set", "1.5", "-2048 to 4095"},  // unscaled: whole codes only
    };
    for (const Refused& c : refused) {
        const auto parsed = qmgw::ParseCommand(ScaledModule(), c.rest, c.payload);
        EXPECT_FALSE(parsed.command) << c.payload;
        EXPECT_NE(parsed.error.find(c.reason), std::string::npos)
            << c.payload << ": " << parsed.error;
    }
}

// A bipolar output: signed codes -2048..2047 over -10..10 V.
TEST(Commands, SignedOutputCodesScaleBothWays) {
    qmgw::ModuleConfig module = Module();
    qmgw::ChannelConfig bipolar;
    bipolar.unit = "V";
    bipolar.signedCodes = true;
    // The code is -2048 + (V + 10) / 20 * 4095. So -5 V gives -1024.25, taken as -1024, and 5 V
    // gives 1023.25, taken as 1023. The two are not mirror images because the negative side has
    // one code more.
    bipolar.scaling = qmgw::Scaling{-2048, 2047, -10, 10};
    bipolar.decimals = 3;
    module.polls[0].channels = {bipolar};
    const struct {
        const char* payload;
        int code;
    } taken[] = {{"-5", -1024}, {"-10", -2048}, {"10", 2047}, {"5", 1023}, {"raw:-1024", -1024}};
    for (const auto& c : taken) {
        const auto parsed = qmgw::ParseCommand(module, "ao/1/set", c.payload);
        ASSERT_TRUE(parsed.command) << c.payload << ": " << parsed.error;
        EXPECT_EQ(parsed.command->value, c.code) << c.payload;
    }
    // With signed codes the raw range ends at 2047, so raw:2048 and raw:4095 are refused here
    // although an unsigned channel takes them.
    for (const char* payload : {"10.1", "-10.1", "raw:2048", "raw:4095"}) {
        const auto parsed = qmgw::ParseCommand(module, "ao/1/set", payload);
        EXPECT_FALSE(parsed.command) << payload;
    }
    // What the module reads back: the 12-bit form, shown signed.
    EXPECT_NEAR(qmgw::ScaledValue(bipolar, 3072), -5.0, 0.01);
    // The 12-bit form wraps at 2048: 2047 is the highest code and 2048 stands for 2048 - 4096 =
    // -2048, the lowest. In the same way 3072 is -1024, which is about -4.999 V, so that check
    // needs the wider tolerance while these two ends are exact.
    EXPECT_NEAR(qmgw::ScaledValue(bipolar, 2047), 10.0, 1e-9);
    EXPECT_NEAR(qmgw::ScaledValue(bipolar, 2048), -10.0, 1e-9);
}

// The payload "1" would be valid for a switch, so the topic alone decides here. Note the line
// drawn between "ao/set", which has no channel level and is ignored, and "ao//set", which has an
// empty one and is refused with a reason. "ai/get" is ignored because Module() does not poll the
// analog inputs.
TEST(Commands, NotCommandsAreIgnored) {
    for (const char* rest :
         {"ai/set", "do", "result", "status", "do/set/x", "ao/set", "ai/get", "do/get/x"}) {
        const auto parsed = qmgw::ParseCommand(Module(), rest, "1");
        EXPECT_TRUE(parsed.ignored) << rest;
        EXPECT_FALSE(parsed.command) << rest;
    }
    // A module answers only for the outputs it is configured with.
    EXPECT_TRUE(qmgw::ParseCommand(Module(false, true, true), "ao/1/set", "1").ignored);
    EXPECT_TRUE(qmgw::ParseCommand(Module(true, false, true), "do/set", "1").ignored);
    EXPECT_TRUE(qmgw::ParseCommand(Module(true, true, false), "pins/set", "1").ignored);
}

// A read request disregards what its payload says, so an empty one will do, but the size limit
// still holds: a "do/get" one byte over it yields no command.
TEST(Commands, ReadingsOnRequestForConfiguredReadingsOnly) {
    for (const char* payload : {"", "now", "1"}) {
        const auto parsed = qmgw::ParseCommand(Module(), "pins/get", payload);
        ASSERT_TRUE(parsed.command) << payload;
        EXPECT_EQ(parsed.command->kind, Command::Kind::Read);
        EXPECT_EQ(parsed.command->reading, qmgw::ReadingKind::Pins);
        EXPECT_EQ(parsed.command->name, "pins/get");
    }
    EXPECT_TRUE(qmgw::ParseCommand(Module(true, true, false), "pins/get", "").ignored);
    EXPECT_FALSE(
        qmgw::ParseCommand(Module(), "do/get", std::string(qmgw::kMaxCommandPayload + 1, 'x'))
            .command);
}

// The arguments are the command name, the value, the code and the error text. A value that is not
// given and an empty error text leave their keys out of the answer, and the name is looked up from
// the code. The last check puts the byte 0xff in the topic, since JSON text has to be valid UTF-8
// and a topic echoed as received may not be.
TEST(Commands, AnswersCarryCommandCodeAndName) {
    auto ok = nlohmann::json::parse(qmgw::ResultPayload("ao/2/set", 100, 0, ""));
    EXPECT_EQ(ok["command"], "ao/2/set");
    EXPECT_EQ(ok["value"], 100);
    EXPECT_EQ(ok["code"], 0);
    EXPECT_EQ(ok["name"], "RC_OK");
    EXPECT_FALSE(ok.contains("error"));
    auto failed = nlohmann::json::parse(qmgw::ResultPayload("do/set", 1, -101, ""));
    EXPECT_EQ(failed["name"], "RC_CONNECT_TIMEOUT");
    auto refused = nlohmann::json::parse(
        qmgw::ResultPayload("ao/9/set", std::nullopt, -1005, "unknown channel"));
    EXPECT_EQ(refused["name"], "RC_BAD_ARGUMENT");
    EXPECT_EQ(refused["error"], "unknown channel");
    EXPECT_FALSE(refused.contains("value"));
    auto busy =
        nlohmann::json::parse(qmgw::ResultPayload("do/set", std::nullopt, std::nullopt, "busy"));
    EXPECT_TRUE(busy["code"].is_null());
    EXPECT_TRUE(busy["name"].is_null());
    // Bytes from the network that are not UTF-8 do not break the answer.
    EXPECT_NO_THROW(
        nlohmann::json::parse(qmgw::ResultPayload("ao/\xff/set", std::nullopt, -1005, "x")));
}

}  // namespace
