// The control socket of qm-devsim: the commands that tests rely on.

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <string>
#include <vector>

#include "net_client.h"
#include "sim_fixture.h"

namespace simtest {
namespace {

// Checks the text commands of the control connection: setting and reading device values, setting
// the version, resetting the device or only its log, listing traffic, and refusing bad input. Most
// tests set a value, read it back through the same connection and expect a refusal to start with
// "error: " and to leave the old value alone. Two tests first create real traffic on the command
// and pin ports so that the log has something to show. The last one bypasses the client class and
// checks the reply framing on its own socket.
class Control : public SimTest {};

struct NumberKey {
    const char* key;
    unsigned max;
};

class NumberKeys : public Control, public ::testing::WithParamInterface<NumberKey> {};

TEST_P(NumberKeys, TakeDecimalOrHexWithinTheirRange) {
    const std::string key = GetParam().key;
    const std::string max = std::to_string(GetParam().max);
    control().Set(key, "0");
    EXPECT_EQ(control().Get(key), "0");
    control().Set(key, max);
    EXPECT_EQ(control().Get(key), max);
    control().Set(key, "0x1");
    EXPECT_EQ(control().Get(key), "1");
    // One above the maximum must fail: for ai.range that is 4. Finding the prefix at position 0
    // means the reply starts with it.
    EXPECT_EQ(
        control().Send("set " + key + " " + std::to_string(GetParam().max + 1)).rfind("error: ", 0),
        0u);
    EXPECT_EQ(control().Send("set " + key + " -1").rfind("error: ", 0), 0u);
    EXPECT_EQ(control().Get(key), "1") << "a refused value changes nothing";
}

// Sample count and channel interval accept 0 here, although the command channel refuses n00 and
// h00. Tests can thus create states that a client cannot.
INSTANTIATE_TEST_SUITE_P(
    Table, NumberKeys,
    ::testing::Values(NumberKey{"ai.offset_binary", 255}, NumberKey{"ai.other_setting", 255},
                      NumberKey{"ai.timing_factor", 255}, NumberKey{"ai.sample_count", 255},
                      NumberKey{"ai.range", 3}, NumberKey{"ai.scan_speed", 255},
                      NumberKey{"ai.channel_interval", 255}, NumberKey{"da.offset_binary", 255},
                      NumberKey{"do", 255}, NumberKey{"di", 255}, NumberKey{"pins", 255},
                      NumberKey{"pin.in1", 1}, NumberKey{"pin.in2", 1}, NumberKey{"pin.out", 1}));

TEST_F(Control, PinBitsAreViewsOfThePinByte) {
    control().Set("pins", "0xF0");
    control().Set("pin.in2", "1");
    control().Set("pin.out", "1");
    // 0xF0 plus 2 for in2 and 4 for out gives 0xF6. Clearing in2 takes the 2 away again and leaves
    // 0xF4, or 244, so the upper bits are untouched.
    EXPECT_EQ(control().Get("pins"), "246");  // 0xF6
    EXPECT_EQ(control().Get("pin.in1"), "0");
    control().Set("pin.in2", "0");
    EXPECT_EQ(control().Get("pins"), "244");
}

TEST_F(Control, SumsAndCodesAreTheHexDigitsOnTheWire) {
    control().Set("ai", "8 raw ABCDEF");
    EXPECT_EQ(control().Get("ai 8"), "ABCDEF");
    control().Set("ai", "7 FFFFEC");  // six hex digits are a sum without "raw" too
    EXPECT_EQ(control().Get("ai 7"), "FFFFEC");
    EXPECT_EQ(control().Get("ai"), "00000A 000014 00001E 000028 000032 00003C FFFFEC ABCDEF");
    control().Set("da", "4 0FFF");
    EXPECT_EQ(control().Get("da"), "0000 0000 0000 0FFF");
    // Input channels run from 1 to 8 and output channels from 1 to 4. Sums need exactly six
    // uppercase hex digits and output codes exactly four, so short, lowercase and missing digits
    // are all refused.
    for (const char* refused :
         {"set ai 9 raw 000000", "set ai 0 raw 000000", "set ai 1 raw ABCDE", "set ai 1 raw abcdef",
          "set ai 1 abcdef", "set ai 1 raw", "set da 5 0000", "set da 1 FFF", "set da 1"}) {
        EXPECT_EQ(control().Send(refused).rfind("error: ", 0), 0u) << refused;
    }
}

struct AnalogValueCase {
    const char* offset_binary;
    const char* sample_count;
    const char* value;
    const char* sum;  // the 6 hex digits then sent; nullptr: refused
};

class AnalogInputValues : public Control, public ::testing::WithParamInterface<AnalogValueCase> {};

// A value is what a conversion read reports: the sum is value x sample count
// (two's complement, 24 bits), and in offset binary the value is 32768 higher.
TEST_P(AnalogInputValues, BecomeTheSumThatReadsBackAsThatValue) {
    const AnalogValueCase& c = GetParam();
    // Both settings go in before the value, because the expected sum depends on them.
    control().Set("ai.offset_binary", c.offset_binary);
    control().Set("ai.sample_count", c.sample_count);
    // A known sum that no case produces, so a refused value can be told from one that was stored.
    control().Set("ai", "4 raw 123456");
    const std::string reply = control().Send(std::string("set ai 4 ") + c.value);
    if (c.sum) {
        EXPECT_EQ(reply, "ok");
        EXPECT_EQ(control().Get("ai 4"), c.sum);
    } else {
        EXPECT_EQ(reply.rfind("error: ", 0), 0u) << reply;
        EXPECT_EQ(control().Get("ai 4"), "123456") << "a refused value changes nothing";
    }
}

// 1000 x 10 = 10000 is 002710, and -1 x 10 = -10 is FFFFF6 in 24 bits. In offset binary 33768
// first becomes 1000 and gives the same sum, while 0 becomes -32768, or FF8000 with one sample.
// The accepted range is -32768 to 32767, or 0 to 65535 in offset binary. With a sample count of 0
// even the value 5 is refused.
INSTANTIATE_TEST_SUITE_P(
    Table, AnalogInputValues,
    ::testing::Values(
        AnalogValueCase{"0", "10", "1000", "002710"}, AnalogValueCase{"0", "10", "-1", "FFFFF6"},
        AnalogValueCase{"0", "10", "0", "000000"}, AnalogValueCase{"0", "255", "32767", "7F7F01"},
        AnalogValueCase{"0", "255", "-32768", "808000"},
        AnalogValueCase{"1", "10", "33768", "002710"}, AnalogValueCase{"1", "1", "0", "FF8000"},
        AnalogValueCase{"1", "1", "65535", "007FFF"}, AnalogValueCase{"0", "10", "32768", nullptr},
        AnalogValueCase{"0", "10", "-32769", nullptr}, AnalogValueCase{"1", "10", "-1", nullptr},
        AnalogValueCase{"1", "10", "65536", nullptr}, AnalogValueCase{"0", "10", "1.5", nullptr},
        AnalogValueCase{"0", "10", "0x10", nullptr}, AnalogValueCase{"0", "10", "-", nullptr},
        AnalogValueCase{"0", "0", "5", nullptr}));

TEST_F(Control, VersionIsPaddedToTwentyCharacters) {
    control().Call("set version Hello World");
    EXPECT_EQ(control().Get("version"), "Hello World         ");
    EXPECT_EQ(control().Send("set version 123456789012345678901").rfind("error: ", 0), 0u);
}

TEST_F(Control, ResetLogForgetsTrafficButKeepsTheDevice) {
    Exchange(ip(), kCommandPort, "o01\r", 7);
    // Proves that the log held something, without which the zero after ResetLog would show
    // nothing.
    ASSERT_EQ(control().Get("connections command"), "1");
    control().ResetLog();
    EXPECT_EQ(control().Get("connections command"), "0");
    EXPECT_EQ(control().Lines("get requests"), std::vector<std::string>{});
    EXPECT_EQ(control().Get("do"), "1");
}

TEST_F(Control, ResetRestoresDefaults) {
    control().Set("do", "1");
    control().Set("ai", "1 raw FFFFFF");
    // Reset also has to remove faults, so one is set along with the device values.
    control().Fault("pin", "silent");
    control().Reset();
    EXPECT_EQ(control().Get("do"), "0");
    EXPECT_EQ(control().Get("ai 1"), "00000A");
    EXPECT_EQ(control().Get("fault pin"), "none");
}

TEST_F(Control, RequestsAreListedPerChannel) {
    Exchange(ip(), kCommandPort, "o\r", 7);
    // The length 9 is given because the request contains zero bytes; without it the string would
    // end after the first byte.
    Exchange(ip(), kPinPort, std::string("\x13\0\0\0\0\0\0\0\0", 9), 5);
    EXPECT_EQ(control().Lines("get requests"),
              (std::vector<std::string>{"command 6F0D", "pin 130000000000000000"}));
    // Every channel is listed in this fixed order, those without connections too.
    EXPECT_EQ(control().Lines("get connections"),
              (std::vector<std::string>{"discovery 0", "setup 0", "command 1", "pin 1"}));
}

TEST_F(Control, MistakesAreAnsweredWithAnError) {
    for (const char* line : {"bogus", "get", "get bogus", "set do", "set do x", "set do 1 2",
                             "get fault", "get requests bogus", "set ip 1.2.3", "reset now", ""}) {
        EXPECT_EQ(control().Send(line).rfind("error: ", 0), 0u) << "'" << line << "'";
    }
}

TEST_F(Control, AddressCannotChangeWithoutAnInterface) {
    // The module in this fixture runs without a network interface to move, so even a well-formed
    // address is refused.
    EXPECT_EQ(control().Send("set ip 10.0.0.1").rfind("error: ", 0), 0u);
    EXPECT_EQ(control().Get("ip"), ip());
    EXPECT_EQ(control().Get("mac"), kSimMac);
}

// The framing that sim_control.h relies on, seen on a raw socket: each reply
// ends with an empty line, and pipelined commands are answered in order.
TEST_F(Control, RepliesEndWithAnEmptyLine) {
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = sim().control_path();
    // The zeroed struct supplies the terminator after the path, so the path must be shorter than
    // sun_path.
    std::memcpy(address.sun_path, path.c_str(), path.size());
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    const std::string requests = "ping\nget do\nget records\nbogus\nping\n";
    ASSERT_EQ(send(fd, requests.data(), requests.size(), 0), static_cast<ssize_t>(requests.size()));
    // An empty result is just the closing empty line: "get records" adds a single newline between
    // the answer 0 and the error. The unknown command does not end the connection, as the last
    // pong shows.
    const std::string expected =
        "pong\n\n0\n\n\nerror: unknown command 'bogus' (try help)\n\npong\n\n";
    std::string received;
    pollfd readable{fd, POLLIN, 0};
    // A stream may deliver the replies in pieces, so reading goes on until the expected size is
    // reached, 2 s pass in silence or the connection ends.
    while (received.size() < expected.size() && poll(&readable, 1, 2000) == 1) {
        char buffer[256];
        ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        received.append(buffer, static_cast<std::size_t>(n));
    }
    close(fd);
    EXPECT_EQ(received, expected);
}

}  // namespace
}  // namespace simtest
