// The command channel (TCP 14001) of qm-devsim, driven with plain sockets.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net_client.h"
#include "sim_fixture.h"

namespace simtest {
namespace {

// Talks to the module's command port over TCP and compares whole replies, then looks at the state
// behind them through the control connection. Ask opens a new connection for each call, so a value
// that survives from one call to the next is held by the module and not by the connection.
// Table-driven cases cover reads, writes and malformed lines, while the plain tests cover
// sequences, values set from the control side, clients that leave and many clients at once. Exact
// replies that no earlier step sets up count on the default device state.
class CommandChannel : public SimTest {
  protected:
    // Sends `request` on a fresh connection and returns the reply after checking
    // that nothing follows it.
    std::string Ask(const std::string& request, std::size_t length) {
        TcpClient client(ip(), kCommandPort);
        client.Send(request);
        Received reply = client.Read(length);
        // Waits 50 ms for one more byte, so a reply longer than `length` fails here. `length` must
        // therefore be the exact reply size, terminator included.
        Received more = client.Read(1, 50);
        EXPECT_EQ(more.bytes, "") << "bytes after the reply to " << qmsim::HexOf(request);
        return reply.bytes;
    }
};

struct ReadCase {
    const char* request;
    const char* reply;  // from the default device state
};

class CommandReads : public CommandChannel, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(CommandReads, AnswerWithTheTableLengthFromDefaults) {
    const ReadCase& c = GetParam();
    EXPECT_EQ(Ask(c.request, std::string(c.reply).size()), c.reply);
}

// The r digits are four byte pairs: offset flag, other setting, timing factor, sample count, so
// 00000A0A reads 0, 0, 10, 10. The c reply is eight sums of six digits, 10 to 80 in steps of ten.
INSTANTIATE_TEST_SUITE_P(
    Table, CommandReads,
    ::testing::Values(ReadCase{"r\r", "A00 00000A0A"},  // 12 bytes, no CR
                      ReadCase{"c\r", "A00 00000A00001400001E00002800003200003C000046000050\r"},
                      ReadCase{"d\r", "A00 0000000000000000\r"}, ReadCase{"o\r", "A00 00\r"},
                      ReadCase{"i\r", "A00 00\r"}, ReadCase{"v\r", "A00 DEVSIM FW Ver 1.00.0\r"}));

TEST_F(CommandChannel, ReplyLengthsMatchTheCommandTable) {
    // The requests run in order on one module, so the writes change what later reads contain but
    // not how long they are. For c the length is 4 + 8 x 6 + 1 = 53.
    const std::vector<std::pair<std::string, std::size_t>> lengths{
        {"f00\r", 7},      {"n01\r", 7}, {"g00\r", 7}, {"s00\r", 7},
        {"h01\r", 7},      {"r\r", 12},  {"c\r", 53},  {"d0000000000000000\r", 21},
        {"t000000\r", 21}, {"d\r", 21},  {"o00\r", 7}, {"o\r", 7},
        {"i\r", 7},        {"v\r", 25}};
    for (const auto& [request, length] : lengths) {
        std::string reply = Ask(request, length);
        EXPECT_EQ(reply.size(), length) << qmsim::HexOf(request);
        EXPECT_EQ(reply.substr(0, 4), "A00 ") << qmsim::HexOf(request);
        if (request != "r\r") {
            EXPECT_EQ(reply.back(), '\r') << qmsim::HexOf(request);
        }
    }
}

struct WriteCase {
    const char* request;
    const char* reply;
    const char* key;  // control key that shows the new value
    const char* value;
};

class CommandWrites : public CommandChannel, public ::testing::WithParamInterface<WriteCase> {};

TEST_P(CommandWrites, ChangeTheDeviceState) {
    const WriteCase& c = GetParam();
    EXPECT_EQ(Ask(c.request, std::string(c.reply).size()), c.reply);
    // Read after the reply has arrived, so the module must have stored the value by then.
    EXPECT_EQ(control().Get(c.key), c.value);
}

// f01 appears twice because one command sets both offset flags and a case checks one key. The wire
// uses hex and the control side decimal, so nFF shows as 255. The t channel counts from zero: 03
// changes the fourth code, and the reply lists all four.
INSTANTIATE_TEST_SUITE_P(
    Table, CommandWrites,
    ::testing::Values(
        WriteCase{"f01\r", "A00 01\r", "ai.offset_binary", "1"},
        WriteCase{"f01\r", "A00 01\r", "da.offset_binary", "1"},
        WriteCase{"nFF\r", "A00 FF\r", "ai.sample_count", "255"},
        WriteCase{"g03\r", "A00 03\r", "ai.range", "3"},
        WriteCase{"sFF\r", "A00 FF\r", "ai.scan_speed", "255"},
        WriteCase{"h7F\r", "A00 7F\r", "ai.channel_interval", "127"},
        WriteCase{"o01\r", "A00 01\r", "do", "1"},
        WriteCase{"d00000FFF07FF0800\r", "A00 00000FFF07FF0800\r", "da", "0000 0FFF 07FF 0800"},
        WriteCase{"t030ABC\r", "A00 0000000000000ABC\r", "da", "0000 0000 0000 0ABC"}));

TEST_F(CommandChannel, WritesShowInLaterReads) {
    Ask("f01\r", 7);
    Ask("n05\r", 7);
    EXPECT_EQ(Ask("r\r", 12), "A00 01000A05");
    Ask("o01\r", 7);
    EXPECT_EQ(Ask("o\r", 7), "A00 01\r");
    Ask("t01007F\r", 21);
    EXPECT_EQ(Ask("d\r", 21), "A00 0000007F00000000\r");
}

TEST_F(CommandChannel, ControlValuesShowInReplies) {
    control().Set("ai", "3 raw FFFFF1");
    control().Set("ai.other_setting", "7");
    control().Set("ai.timing_factor", "200");
    control().Set("ai.sample_count", "255");
    control().Set("di", "255");
    // Control channels count from one, so this is the second code. FFFF can be set here although
    // the d and t commands refuse codes above 0FFF.
    control().Set("da", "2 FFFF");
    control().Call("set version V 2.0");
    // Skips the four header characters and two sums of six digits, which leaves the third channel.
    EXPECT_EQ(Ask("c\r", 53).substr(4 + 2 * 6, 6), "FFFFF1");
    EXPECT_EQ(Ask("r\r", 12), "A00 0007C8FF");
    EXPECT_EQ(Ask("i\r", 7), "A00 FF\r");
    EXPECT_EQ(Ask("d\r", 21), "A00 0000FFFF00000000\r");
    EXPECT_EQ(Ask("v\r", 25), "A00 V 2.0               \r");
}

class MalformedCommands : public CommandChannel,
                          public ::testing::WithParamInterface<const char*> {};

TEST_P(MalformedCommands, AreRejectedAndChangeNothing) {
    const std::string before = control().Call("get state");
    EXPECT_EQ(Ask(GetParam(), 2), "N\r");
    EXPECT_EQ(control().Call("get state"), before);
}

// Covers wrong case, wrong digit counts, trailing or leading extras and values just out of range:
// t040000 names a fifth channel, and t001000 has a code one above 0FFF.
INSTANTIATE_TEST_SUITE_P(Table, MalformedCommands,
                         ::testing::Values("x\r", "\r", "F01\r", "f02\r", "f1\r", "f001\r", "n00\r",
                                           "g04\r", "g0A\r", "h00\r", "s0G\r", "sff\r", "t040000\r",
                                           "t001000\r", "t00FFF\r", "d000100020003\r",
                                           "d1000000000000000\r", "o02\r", "i01\r", "v1\r", "r0\r",
                                           "c \r", "\nv\r"));

TEST_F(CommandChannel, AnswersEveryLineOfOneConnectionInOrder) {
    EXPECT_EQ(Ask("o01\ro\rx\r", 16), "A00 01\rA00 01\rN\r");
}

TEST_F(CommandChannel, ClientsThatLeaveEarlyDoNotDisturbTheModule) {
    for (int i = 0; i < 10; ++i) {
        TcpClient client(ip(), kCommandPort);
        client.Send("c\r");
    }
    { TcpClient silent(ip(), kCommandPort); }
    EXPECT_EQ(Ask("o\r", 7), "A00 00\r");
    // Ten early leavers, the silent client and the one inside Ask make 12. Entries follow
    // connection order, so the silent one is at index 10.
    EXPECT_EQ(control().Get("connections command"), "12");
    std::vector<std::string> requests = control().Lines("get requests command");
    ASSERT_EQ(requests.size(), 12u);
    EXPECT_EQ(requests[0], qmsim::HexOf("c\r"));
    EXPECT_EQ(requests[10], "-");  // connected, sent nothing
}

TEST_F(CommandChannel, ServesManyClientsAtOnce) {
    // Holding the clients in a vector keeps all 40 connections open together. All of them send
    // before the first read, so a module that served one connection until it closed would fail.
    std::vector<std::unique_ptr<TcpClient>> clients;
    for (int i = 0; i < 40; ++i) clients.push_back(std::make_unique<TcpClient>(ip(), kCommandPort));
    for (auto& client : clients) client->Send("c\r");
    for (auto& client : clients) EXPECT_EQ(client->Read(53).bytes.size(), 53u);
}

}  // namespace
}  // namespace simtest
