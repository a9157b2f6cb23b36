// The Modbus face's request handling without sockets: framing, every
// exception code, reads that agree with the module's latest state in every
// table, writes that become the commands of the MQTT command path, and
// answers kept in the order of their requests.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "modbus/frame.h"
#include "modbus/register_space.h"
#include "modbus/request_handler.h"
#include "modbus/session.h"
#include "modbus_fake_backend.h"

namespace qmgw::modbus {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Requests and answers share one header layout, so the answer builder serves for requests as well.
// The header takes 7 bytes, which puts the function code at index 7 of the frame.
Bytes Frame(std::uint16_t transaction, std::uint8_t unit, const Bytes& pdu) {
    return AnswerFrame(transaction, unit, pdu);
}

// Reads register number index from a read answer, high byte first. The data begin at 9, after the
// 7 header bytes, the function code and the byte count, so index 1 is bytes 11 and 12. The answer
// must be a normal one that is long enough: an exception answer ends at byte 8.
std::uint16_t WordAt(const Bytes& frame, std::size_t index) {
    return static_cast<std::uint16_t>(frame[9 + 2 * index] << 8 | frame[10 + 2 * index]);
}

// Joins two registers into a 32-bit float: 0x4090 and 0x0000 give 4.5. The bits are copied with
// memcpy because reading them through a cast pointer would be undefined behaviour.
float FloatOf(std::uint16_t high, std::uint16_t low) {
    const std::uint32_t bits = static_cast<std::uint32_t>(high) << 16 | low;
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

PollConfig Poll(ReadingKind kind, std::vector<ChannelConfig> channels = {}) {
    PollConfig poll{kind, 1000, std::nullopt, std::move(channels)};
    return poll;
}

// Two modules, boiler on unit 1 with five kinds and valves on unit 5 with digital inputs alone,
// whose states the tests change before calling Run. The addresses used in the requests follow from
// the map. Input registers: analog codes 0-7, their floats 8-23, status 24-30. Holding registers:
// output codes 0-3, floats 4-11, output byte 12. Discrete inputs: digital input bits 0-7, then the
// pins from 8. Coils: digital output 0, pin output 1.
class ModbusRequests : public ::testing::Test {
  protected:
    void SetUp() override {
        ChannelConfig supply;
        // Maps the codes 0 to 4095 onto -20 to 120, so the top code set below must read as exactly
        // 120.
        supply.scaling = Scaling{0, 4095, -20, 120};
        ChannelConfig plain, bipolar;
        // Signed codes are 12-bit two's complement: a stored 3072 stands for 3072 - 4096 = -1024.
        // Only output channel 2 gets this, so channel 4 keeps its 4095 as it is.
        bipolar.signedCodes = true;
        bipolar.scaling = Scaling{-2048, 2047, -10, 10};
        ModuleConfig boiler{"boiler", "10.77.0.11", "", {}};
        boiler.polls = {Poll(ReadingKind::AnalogInputs, {supply}),
                        Poll(ReadingKind::AnalogOutputs, {plain, bipolar}),
                        Poll(ReadingKind::DigitalInput), Poll(ReadingKind::DigitalOutput),
                        Poll(ReadingKind::Pins)};
        ModuleConfig valves{"valves", "10.77.0.12", "", {Poll(ReadingKind::DigitalInput)}};
        backend.modules = {boiler, valves};
        config.writable = true;
        config.units = {{"boiler", 1}, {"valves", 5}};

        ModuleState state;
        state.status = ModuleStatus::Online;
        state.lastResult = -1009;
        // More than 16 bits can hold, so both words of the counter matter: 70000 is 1 * 65536 +
        // 4464.
        state.counts.polls = 70000;
        state.counts.failed = 3;
        // 12.5 seconds back, to show that the status block cuts down to whole seconds. Run passes
        // the same fixed now to the handler, so the result does not depend on how long the test
        // takes.
        state.counts.lastSuccessMs = Ms(now) - 12500;
        Set(state, ReadingKind::AnalogInputs, {4095, 1, 2, 3, 4, 5, 6, 2048});
        Set(state, ReadingKind::AnalogOutputs, {100, 3072, 0, 4095});
        Set(state, ReadingKind::DigitalInput, {0xA5});
        Set(state, ReadingKind::DigitalOutput, {1});
        Set(state, ReadingKind::Pins, {1, 0, 1});
        backend.states["boiler"] = state;
        ModuleState valvesState;
        valvesState.status = ModuleStatus::Online;
        Set(valvesState, ReadingKind::DigitalInput, {0x01});
        backend.states["valves"] = valvesState;
    }

    static long long Ms(std::chrono::system_clock::time_point t) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
    }
    // Fills one kind's reading and marks it valid; without that mark the kind counts as never
    // read. The kind's enum value is the index into the readings, and the list must not be longer
    // than the reading's value array.
    static void Set(ModuleState& state, ReadingKind kind, const std::vector<int>& values) {
        ReadingState& reading = state.readings[static_cast<std::size_t>(kind)];
        reading.valid = true;
        reading.count = static_cast<int>(values.size());
        for (std::size_t i = 0; i < values.size(); ++i) reading.values[i] = values[i];
    }

    Outcome Run(std::uint8_t unit, const Bytes& pdu, std::uint16_t transaction = 0x1234) {
        // The register space is built anew for each request, so a test can change the
        // configuration between two calls, such as the word order or the offline policy, and the
        // next request follows it.
        const RegisterSpace space(backend.modules, config);
        const Bytes frame = Frame(transaction, unit, pdu);
        return HandleRequest(space, backend, frame.data(), frame.size(), now);
    }
    // The exception code of an answer, 0 for a normal answer.
    std::uint8_t ExceptionOf(std::uint8_t unit, const Bytes& pdu) {
        // A write that was accepted also gives 0, since it has no answer yet at this point.
        const Outcome outcome = Run(unit, pdu);
        if (outcome.kind != Outcome::Kind::Answer) return 0;
        // The outcome's own flag must agree with the frame, where an exception sets the top bit of
        // the function code: 0x04 comes back as 0x84.
        EXPECT_EQ(outcome.exception, (outcome.answer[7] & 0x80) != 0);
        return outcome.exception ? outcome.answer[8] : 0;
    }

    testing::FakeBackend backend;
    ModbusConfig config;
    std::chrono::system_clock::time_point now = std::chrono::system_clock::now();
};

// A frame is judged as early as its bytes allow: a wrong protocol id shows after four bytes and a
// bad length after six, without waiting for the rest. The length field counts the unit and what
// follows it, so a whole frame is 6 + length bytes: length 2 gives 8.
TEST(ModbusFrames, TheHeaderDecidesWhereAFrameEndsOrThatTheConnectionCloses) {
    const struct {
        Bytes bytes;
        FrameStatus status;
        std::size_t size;
    } cases[] = {
        {{}, FrameStatus::Incomplete, 0},
        {{0, 1, 0, 0, 0}, FrameStatus::Incomplete, 0},
        {{0, 1, 0, 1}, FrameStatus::Broken, 0},                      // protocol id 1
        {{0, 1, 0x80, 0, 0, 6}, FrameStatus::Broken, 0},             // protocol id 0x8000
        {{0, 1, 0, 0, 0, 0}, FrameStatus::Broken, 0},                // length 0
        {{0, 1, 0, 0, 0, 1, 1}, FrameStatus::Broken, 0},             // length 1
        {{0, 1, 0, 0, 0xFF, 0xFF}, FrameStatus::Broken, 0},          // length 65535
        {{0, 1, 0, 0, 0, 255}, FrameStatus::Broken, 0},              // length 255
        {{0, 1, 0, 0, 0, 2, 1}, FrameStatus::Incomplete, 0},         // a byte short
        {{0, 1, 0, 0, 0, 2, 1, 7}, FrameStatus::Complete, 8},        // unit and function alone
        {{0, 1, 0, 0, 0, 2, 1, 7, 0, 2}, FrameStatus::Complete, 8},  // the next one begun
    };
    // The size is 0 unless the frame is complete. Bytes beyond it belong to the next request and
    // must not be counted.
    for (const auto& c : cases) {
        const FrameCut cut = CutFrame(c.bytes.data(), c.bytes.size());
        EXPECT_EQ(cut.status, c.status) << c.bytes.size() << " bytes";
        EXPECT_EQ(cut.size, c.size) << c.bytes.size() << " bytes";
    }
    // The longest frame allowed: 254 is the unit byte and the 253 bytes a PDU may have, 260 bytes
    // in all with the first six. One byte less must wait for more, not break the connection.
    Bytes longest(6 + 254, 0);
    longest[5] = 254;
    EXPECT_EQ(CutFrame(longest.data(), longest.size()).status, FrameStatus::Complete);
    EXPECT_EQ(CutFrame(longest.data(), longest.size() - 1).status, FrameStatus::Incomplete);
}

TEST_F(ModbusRequests, EachExceptionCodeForItsCause) {
    // The count is checked before the address: 126 registers from 0 also run past the map, yet
    // give 03, while 125 are within the limit and give 02. The limits keep a message inside a PDU
    // of 253 bytes: 125 registers are 250 bytes of data, and so are 2000 bits. Floats are written
    // whole or not at all, so touching only register 4 or only register 5 of the pair gives 03.
    const struct {
        std::uint8_t unit;
        Bytes pdu;
        std::uint8_t code;
        const char* why;
    } cases[] = {
        {9, {0x04, 0, 0, 0, 1}, 0x0A, "a unit not configured"},
        {0, {0x04, 0, 0, 0, 1}, 0x0A, "unit 0"},
        {1, {0x07}, 0x01, "read exception status"},
        {1, {0x11}, 0x01, "report server id"},
        {1, {0x2B, 0x0E, 1, 0}, 0x01, "device identification"},
        {1, {0x17, 0, 0, 0, 1, 0, 0, 0, 1, 2, 0, 0}, 0x01, "read/write registers"},
        {1, {0x04, 0, 0, 0, 0}, 0x03, "a count of 0"},
        {1, {0x04, 0, 0, 0, 126}, 0x03, "126 registers"},
        {1, {0x03, 0, 0, 0, 126}, 0x03, "126 holding registers"},
        {1, {0x02, 0, 0, 0x07, 0xD1}, 0x03, "2001 bits"},
        {1, {0x01, 0, 0, 0, 0}, 0x03, "0 coils"},
        {1, {0x04, 0, 0, 0, 1, 0}, 0x03, "a request a byte too long"},
        {1, {0x04, 0, 0}, 0x03, "a request cut short"},
        {1, {0x04, 0, 30, 0, 2}, 0x02, "past the status block"},
        {1, {0x04, 0xFF, 0xFF, 0, 2}, 0x02, "past address 65535"},
        {1, {0x02, 0, 10, 0, 1}, 0x02, "a discrete input no kind has"},
        {5, {0x04, 0, 0, 0, 1}, 0x02, "analog inputs of a module that polls none"},
        {1, {0x04, 0, 0, 0, 125}, 0x02, "within the count limit, beyond the map"},
        {1, {0x06, 0, 0, 0x10, 0x00}, 0x03, "code 4096 of an unsigned output"},
        {1, {0x06, 0, 1, 0x08, 0x00}, 0x03, "code 2048 of a signed output"},
        {1, {0x06, 0, 4, 0x40, 0x90}, 0x03, "half a float"},
        {1, {0x06, 0, 12, 0, 2}, 0x03, "output byte 2 (0 or 1 only)"},
        {1, {0x05, 0, 0, 0x12, 0x34}, 0x03, "a coil value other than FF00 or 0000"},
        {1, {0x0F, 0, 0, 0, 2, 2, 1, 0}, 0x03, "a byte count that does not fit"},
        {1, {0x0F, 0, 0, 0x07, 0xB1, 0xF7}, 0x03, "1969 coils"},
        {1, {0x10, 0, 0, 0, 124, 248}, 0x03, "124 registers"},
        {1, {0x10, 0, 4, 0, 1, 2, 0x40, 0x90}, 0x03, "one half of a float"},
        {1, {0x10, 0, 5, 0, 2, 4, 0, 0, 0, 0}, 0x03, "a float's second half first"},
        {1, {0x10, 0, 4, 0, 2, 4, 0x7F, 0xC0, 0, 0}, 0x03, "NaN"},
        {1, {0x05, 0, 5, 0xFF, 0}, 0x02, "a coil outside the map"},
        {1, {0x06, 0, 20, 0, 1}, 0x02, "a holding register outside the map"},
        {255, {0x06, 0, 0, 0, 1}, 0x02, "the gateway unit reads only"},
    };
    for (const auto& c : cases) EXPECT_EQ(ExceptionOf(c.unit, c.pdu), c.code) << c.why;
    // A value the core's parser refuses (out of the channel's range in units).
    backend.answerCode = -1005;
    // 0x47000000 is a finite float, so the handler accepts it and leaves the channel's range to
    // the core. The refusal therefore arrives with the command's answer.
    const Outcome write = Run(1, {0x10, 0, 4, 0, 2, 4, 0x47, 0x00, 0, 0});  // 32768.0
    ASSERT_EQ(write.kind, Outcome::Kind::Write);
    bool exception = false;
    std::string result;
    // The core's answer is made by hand here. The code -1005 becomes 03, a bad value, whereas the
    // other failures below become 04.
    const Bytes answer = FinishWrite(
        write.write, {CommandAnswer{"ao/1/set", {}, -1005, "payload must be"}}, exception, result);
    EXPECT_TRUE(exception);
    // Function 0x10 with the exception bit 0x80 set.
    EXPECT_EQ(answer[7], 0x90);
    EXPECT_EQ(answer[8], 0x03);
    EXPECT_NE(result.find("payload must be"), std::string::npos);
    // A refusal or a failed exchange: 04; never tried (a full queue): 04.
    EXPECT_EQ(AnswerException(CommandAnswer{"do/set", 1, -101, ""}), 0x04);
    EXPECT_EQ(AnswerException(CommandAnswer{"do/set", 1, 1, "identity"}), 0x04);
    // Here the answer carries no code at all, which must not be taken for the code 0 of success.
    EXPECT_EQ(AnswerException(CommandAnswer{"do/set", {}, {}, "module busy"}), 0x04);
    EXPECT_EQ(AnswerException(CommandAnswer{"do/set", 1, 0, ""}), 0x00);
}

TEST_F(ModbusRequests, WritesAreRefusedWithIllegalFunctionUnlessWritable) {
    config.writable = false;
    // One request for each of the four write functions, each valid when writes are allowed, so the
    // refusal can only come from the setting.
    for (const Bytes& pdu : {Bytes{0x05, 0, 0, 0xFF, 0}, Bytes{0x06, 0, 0, 0, 1},
                             Bytes{0x0F, 0, 0, 0, 1, 1, 1}, Bytes{0x10, 0, 0, 0, 1, 2, 0, 1}})
        EXPECT_EQ(ExceptionOf(1, pdu), 0x01) << int(pdu[0]);
    EXPECT_TRUE(backend.Submitted().empty());
    EXPECT_EQ(ExceptionOf(1, {0x03, 0, 0, 0, 1}), 0);  // reads go on
}

TEST_F(ModbusRequests, InputRegistersAgreeWithTheLatestState) {
    // 31 registers are the whole input table of this unit: 8 codes, 16 registers of floats and 7
    // of status.
    const Outcome outcome = Run(1, {0x04, 0, 0, 0, 31}, 0xBEEF);
    ASSERT_EQ(outcome.kind, Outcome::Kind::Answer);
    const Bytes& a = outcome.answer;
    // Nine bytes come before the data, and 31 registers take 62.
    ASSERT_EQ(a.size(), 9u + 62u);
    EXPECT_EQ(a[0], 0xBE);  // the transaction id echoed
    EXPECT_EQ(a[1], 0xEF);
    EXPECT_EQ(a[6], 1);  // the unit
    EXPECT_EQ(a[7], 0x04);
    EXPECT_EQ(a[8], 62);
    EXPECT_EQ(WordAt(a, 0), 4095);
    EXPECT_EQ(WordAt(a, 7), 2048);
    EXPECT_FLOAT_EQ(FloatOf(WordAt(a, 8), WordAt(a, 9)), 120.0f);  // scaled
    EXPECT_FLOAT_EQ(FloatOf(WordAt(a, 10), WordAt(a, 11)), 1.0f);  // no scale: the code
    EXPECT_EQ(WordAt(a, 24), 1);                                   // online
    EXPECT_EQ(WordAt(a, 25), 12);                                  // seconds since good read
    // The result is negative and travels as 16-bit two's complement, so it has to be cast back
    // before comparing.
    EXPECT_EQ(static_cast<std::int16_t>(WordAt(a, 26)), -1009);    // last result
    EXPECT_EQ(static_cast<std::uint32_t>(WordAt(a, 27)) << 16 | WordAt(a, 28), 70000u);
    EXPECT_EQ(static_cast<std::uint32_t>(WordAt(a, 29)) << 16 | WordAt(a, 30), 3u);

    config.wordOrder = ModbusConfig::WordOrder::Cdab;
    const Outcome swapped = Run(1, {0x04, 0, 8, 0, 2});
    // With this word order the low word comes first, so the two words are handed over in reverse.
    // The request starts at register 8, which makes that register word 0 of the answer.
    EXPECT_FLOAT_EQ(FloatOf(WordAt(swapped.answer, 1), WordAt(swapped.answer, 0)), 120.0f);
    // Half a float can be read (a tag of its own in some tools).
    EXPECT_EQ(ExceptionOf(1, {0x04, 0, 9, 0, 1}), 0);
    // A module never read says so: seconds since good read saturate.
    backend.states["boiler"].counts.lastSuccessMs = 0;
    EXPECT_EQ(WordAt(Run(1, {0x04, 0, 25, 0, 1}).answer, 0), 65535);
}

TEST_F(ModbusRequests, HoldingRegistersBitsAndSignedCodes) {
    const Outcome holding = Run(1, {0x03, 0, 0, 0, 13});
    ASSERT_FALSE(holding.exception);
    EXPECT_EQ(WordAt(holding.answer, 0), 100);
    // 3072 - 4096 = -1024, because channel 2 is signed.
    EXPECT_EQ(static_cast<std::int16_t>(WordAt(holding.answer, 1)), -1024);  // read back 3072
    EXPECT_EQ(WordAt(holding.answer, 3), 4095);
    // The scale works on the signed code: -10 + (-1024 + 2048) * 20 / 4095 is about -4.999, hence
    // the tolerance.
    EXPECT_NEAR(FloatOf(WordAt(holding.answer, 6), WordAt(holding.answer, 7)), -5.0, 0.01);
    EXPECT_EQ(WordAt(holding.answer, 12), 1);  // the output byte

    const Outcome discrete = Run(1, {0x02, 0, 0, 0, 10});
    ASSERT_FALSE(discrete.exception);
    // Ten bits need two bytes; the six unused bits of the second stay 0.
    EXPECT_EQ(discrete.answer[8], 2);      // byte count
    // Bits are packed lowest address first: 0xA5 sets inputs 0, 2, 5 and 7.
    EXPECT_EQ(discrete.answer[9], 0xA5);   // di bits 0-7
    EXPECT_EQ(discrete.answer[10], 0x01);  // pins in1 = 1, in2 = 0
    const Outcome coils = Run(1, {0x01, 0, 0, 0, 2});
    // The pins' third value is their output, which is coil 1, next to the digital output at coil
    // 0.
    EXPECT_EQ(coils.answer[9], 0x03);  // do on, pin output on
}

TEST_F(ModbusRequests, OfflineModulesAnswer0BButForTheirStatusBlock) {
    backend.states["boiler"].status = ModuleStatus::Offline;
    EXPECT_EQ(ExceptionOf(1, {0x04, 0, 0, 0, 1}), 0x0B);
    // Register 23 is the second half of the last analog input's float and 24 is the first of the
    // status block. One data register is enough to refuse the whole range.
    EXPECT_EQ(ExceptionOf(1, {0x04, 0, 23, 0, 2}), 0x0B);  // any data register in the range
    EXPECT_EQ(ExceptionOf(1, {0x02, 0, 0, 0, 1}), 0x0B);
    EXPECT_EQ(ExceptionOf(1, {0x05, 0, 0, 0xFF, 0}), 0x0B);
    // The status block alone is still served, since it is how a client learns that the module is
    // offline.
    const Outcome status = Run(1, {0x04, 0, 24, 0, 7});
    ASSERT_FALSE(status.exception);
    EXPECT_EQ(WordAt(status.answer, 0), 0);  // offline
    // Never read (a module just started): no values either.
    backend.states["valves"] = ModuleState{};
    EXPECT_EQ(ExceptionOf(5, {0x02, 0, 0, 0, 1}), 0x0B);

    // This policy serves the old readings of an offline module, but only those that are valid:
    // boiler has some, while valves was reset to an empty state above and still answers 0B.
    config.offline = ModbusConfig::Offline::LastValue;
    const Outcome last = Run(1, {0x04, 0, 0, 0, 1});
    ASSERT_FALSE(last.exception);
    EXPECT_EQ(WordAt(last.answer, 0), 4095);
    EXPECT_EQ(ExceptionOf(5, {0x02, 0, 0, 0, 1}), 0x0B);  // nothing to serve
}

TEST_F(ModbusRequests, WritesBecomeCommandsAndAreAnsweredAfterThem) {
    // Codes become "raw:" payloads and floats become plain numbers. In the longest case five
    // registers from address 1 make four commands: 0xF800, 0 and 1 are the codes of channels 2 to
    // 4, of which only channel 2 is signed and gives -2048, and 0xC0A00000 in registers 4 and 5 is
    // channel 1's float, -5. In the last case the byte 0x01 sets coil 0 and clears coil 1.
    const struct {
        Bytes pdu;
        std::vector<std::pair<std::string, std::string>> commands;
    } cases[] = {
        {{0x05, 0, 0, 0xFF, 0}, {{"do/set", "1"}}},
        {{0x05, 0, 1, 0, 0}, {{"pins/set", "0"}}},
        {{0x06, 0, 12, 0, 1}, {{"do/set", "1"}}},
        {{0x06, 0, 0, 0x0F, 0xFF}, {{"ao/1/set", "raw:4095"}}},
        {{0x06, 0, 1, 0xFC, 0x00}, {{"ao/2/set", "raw:-1024"}}},
        {{0x10, 0, 4, 0, 2, 4, 0x40, 0x90, 0, 0}, {{"ao/1/set", "4.5"}}},
        {{0x10, 0, 1, 0, 5, 10, 0xF8, 0, 0, 0, 0, 1, 0xC0, 0xA0, 0, 0},
         {{"ao/2/set", "raw:-2048"},
          {"ao/3/set", "raw:0"},
          {"ao/4/set", "raw:1"},
          {"ao/1/set", "-5"}}},
        {{0x0F, 0, 0, 0, 2, 1, 0x01}, {{"do/set", "1"}, {"pins/set", "0"}}},
    };
    for (const auto& c : cases) {
        const Outcome outcome = Run(1, c.pdu, 0x0102);
        ASSERT_EQ(outcome.kind, Outcome::Kind::Write) << int(c.pdu[0]);
        ASSERT_EQ(outcome.write.commands.size(), c.commands.size());
        for (std::size_t i = 0; i < c.commands.size(); ++i) {
            EXPECT_EQ(outcome.write.commands[i].module, "boiler");
            EXPECT_EQ(outcome.write.commands[i].command, c.commands[i].first);
            EXPECT_EQ(outcome.write.commands[i].payload, c.commands[i].second);
        }
        // One successful answer, code 0, for each command.
        std::vector<CommandAnswer> answers(c.commands.size(), CommandAnswer{"", 1, 0, ""});
        // Starts as true so that FinishWrite has to clear it for the check below to pass.
        bool exception = true;
        std::string result;
        const Bytes answer = FinishWrite(outcome.write, answers, exception, result);
        // Those five bytes are the function, the address, and the value or count. For a single
        // write they are the whole request.
        EXPECT_FALSE(exception);
        // Single writes echo the request; multiple ones address and count.
        EXPECT_EQ(answer, Frame(0x0102, 1, Bytes(c.pdu.begin(), c.pdu.begin() + 5)));
    }
    EXPECT_TRUE(backend.Submitted().empty());  // the handler submits nothing itself
}

TEST_F(ModbusRequests, TheGatewayUnitListsTheModules) {
    // The counts stand in two registers each from address 1, high word first. Four counts fill 1
    // to 8, so the modules' units begin at 9. The second count has four different bytes, which
    // would show swapped words or bytes.
    backend.faceCounts = {3, 0x12345678, 2, 1};
    backend.states["valves"].status = ModuleStatus::Offline;
    const Outcome registers = Run(255, {0x04, 0, 0, 0, 11});
    ASSERT_FALSE(registers.exception);
    EXPECT_EQ(WordAt(registers.answer, 0), 2);  // modules
    EXPECT_EQ(WordAt(registers.answer, 1) << 16 | WordAt(registers.answer, 2), 3);
    EXPECT_EQ(
        static_cast<std::uint32_t>(WordAt(registers.answer, 3)) << 16 | WordAt(registers.answer, 4),
        0x12345678u);
    EXPECT_EQ(WordAt(registers.answer, 9), 1);   // boiler's unit
    EXPECT_EQ(WordAt(registers.answer, 10), 5);  // valves' unit
    const Outcome online = Run(255, {0x02, 0, 0, 0, 2});
    ASSERT_FALSE(online.exception);
    // One bit per module in the order of the configuration, not by unit number: valves is bit 1
    // though its unit is 5.
    EXPECT_EQ(online.answer[9], 0x01);  // boiler online, valves not
    // With two modules the unit list ends at register 10, so 11 lies outside the map.
    EXPECT_EQ(ExceptionOf(255, {0x04, 0, 11, 0, 1}), 0x02);
}

// Answer queues a finished answer, while Hold reserves a place in the queue and returns a ticket
// that Complete later fills. MoveReadyToOutput moves answers from the front and stops at the first
// place still open.
TEST(ModbusSession, PipelinedAnswersLeaveInTheOrderOfTheirRequests) {
    Session session;
    session.Answer({1});
    const std::uint64_t write = session.Hold();
    session.Answer({3});
    session.MoveReadyToOutput();
    EXPECT_EQ(session.Output(), Bytes{1});  // the write holds the read behind it
    // Output gives access to the buffer itself, and emptying it here stands for bytes that have
    // been sent.
    session.Output().clear();
    const std::uint64_t second = session.Hold();
    // The later write finishes first. Its answer is ready but stays behind the open place of the
    // earlier one, so nothing moves.
    session.Complete(second, {4});
    session.MoveReadyToOutput();
    EXPECT_TRUE(session.Output().empty());
    session.Complete(write, {2});
    session.MoveReadyToOutput();
    // Filling the front place frees everything behind it in a single move, still in the order of
    // the requests.
    EXPECT_EQ(session.Output(), (Bytes{2, 3, 4}));
    // Answers that have moved to the output no longer count as waiting.
    EXPECT_EQ(session.Waiting(), 0u);
}

}  // namespace
}  // namespace qmgw::modbus
