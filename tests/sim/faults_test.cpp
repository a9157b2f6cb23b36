// Fault modes of qm-devsim: what a client sees when a fault is switched on.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net_client.h"
#include "setup_records.h"
#include "sim_fixture.h"

namespace simtest {
namespace {

// Switches on one fault at a time through the control connection and then acts as an ordinary
// client to see its effect. The stream table covers the command, pin and setup ports with the
// bytes received and the way the connection ends, and the discovery table covers the length of a
// single datagram. Separate tests handle what a table cannot express: timing, faults that run out,
// faults limited to some commands, and a setup session that breaks midway. The remaining tests
// check that clearing works and that unsuitable faults are refused.
class Faults : public SimTest {};

// The explicit length keeps the eight zero bytes, which a plain literal would lose.
const std::string kPinRead("\x13\0\0\0\0\0\0\0\0", 9);

struct StreamFault {
    const char* name;
    const char* fault;  // "CHANNEL KIND ..."
    std::uint16_t port;
    std::string request;   // sent after connecting (may be empty)
    std::string expected;  // every byte the client receives
    Ending ending;         // how the connection is afterwards
};

class StreamFaults : public SimTest, public ::testing::WithParamInterface<StreamFault> {};

TEST_P(StreamFaults, ShapeWhatTheClientSees) {
    const StreamFault& c = GetParam();
    // The fault is set before connecting, because some setup faults act on the opening that the
    // module sends unasked.
    control().Call(std::string("fault ") + c.fault);
    TcpClient client(ip(), c.port);
    if (!c.request.empty()) client.Send(c.request);
    // Where nothing is expected this asks for zero bytes, and the second read below does the real
    // check. That read has a time limit if the connection should stay open, since reading to the
    // end would wait for a close that is not due.
    Received received = client.Read(c.expected.size());
    // Then: nothing more for a while on an open connection, or the end.
    Received rest = c.ending == Ending::kOpen ? client.Read(1, 150) : client.ReadToEnd();
    // Both reads are joined so that surplus bytes count as a mismatch. Hex keeps zero bytes
    // visible in a failure message.
    EXPECT_EQ(qmsim::HexOf(received.bytes + rest.bytes), qmsim::HexOf(c.expected));
    // The end may already show in the first read, in which case that ending counts; otherwise the
    // second read decides.
    EXPECT_EQ(EndingName(received.ending == Ending::kOpen ? rest.ending : received.ending),
              EndingName(c.ending));
}

// Without a number, "long" adds two characters to a command reply, three bytes to a pin reply and
// four to the setup opening. On the command channel they go before the CR: "long 5" turns 00 into
// 0000000. "short" drops one byte by default, here the CR, and "short 2" cuts the five-byte pin
// reply to three. "only=M" lets the opening through and closes when M arrives.
INSTANTIATE_TEST_SUITE_P(
    Table, StreamFaults,
    ::testing::Values(
        StreamFault{"CommandSilent", "command silent", kCommandPort, "v\r", "", Ending::kOpen},
        StreamFault{"CommandReject", "command reject", kCommandPort, "v\r", "N\r", Ending::kOpen},
        StreamFault{"CommandClose", "command close", kCommandPort, "v\r", "", Ending::kClosed},
        StreamFault{"CommandReset", "command reset", kCommandPort, "v\r", "", Ending::kReset},
        StreamFault{"CommandLong", "command long", kCommandPort, "o\r", "A00 0000\r",
                    Ending::kOpen},
        StreamFault{"CommandLong5", "command long 5", kCommandPort, "o\r", "A00 0000000\r",
                    Ending::kOpen},
        StreamFault{"CommandShort", "command short", kCommandPort, "o\r", "A00 00", Ending::kOpen},
        StreamFault{"CommandBadHeader", "command badheader", kCommandPort, "o\r", "?00 00\r",
                    Ending::kOpen},
        StreamFault{"CommandRaw", "command raw 4E0D", kCommandPort, "r\r", "N\r", Ending::kOpen},
        StreamFault{"CommandOnlyOther", "command silent only=c", kCommandPort, "o\r", "A00 00\r",
                    Ending::kOpen},
        StreamFault{"PinSilent", "pin silent", kPinPort, kPinRead, "", Ending::kOpen},
        StreamFault{"PinClose", "pin close", kPinPort, kPinRead, "", Ending::kClosed},
        StreamFault{"PinReset", "pin reset", kPinPort, kPinRead, "", Ending::kReset},
        StreamFault{"PinLong", "pin long", kPinPort, kPinRead, std::string("\x13\0\0\0\0\0\0\0", 8),
                    Ending::kOpen},
        StreamFault{"PinShort", "pin short 2", kPinPort, kPinRead, std::string("\x13\0\0", 3),
                    Ending::kOpen},
        StreamFault{"PinBadHeader", "pin badheader", kPinPort, kPinRead,
                    std::string("\xEE\0\0\0\0", 5), Ending::kOpen},
        StreamFault{"PinRaw", "pin raw 130D", kPinPort, kPinRead, "\x13\r", Ending::kOpen},
        StreamFault{"SetupNoOpening", "setup no-opening", kSetupPort, "", "", Ending::kOpen},
        StreamFault{"SetupSilent", "setup silent", kSetupPort, "M", "", Ending::kOpen},
        StreamFault{"SetupClose", "setup close", kSetupPort, "", "", Ending::kClosed},
        StreamFault{"SetupReset", "setup reset", kSetupPort, "", "", Ending::kReset},
        StreamFault{"SetupLong", "setup long", kSetupPort, "", "QMS>0000", Ending::kOpen},
        StreamFault{"SetupMOnly", "setup close only=M", kSetupPort, "M", "QMS>", Ending::kClosed}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Faults, SlowReplyArrivesByteByByte) {
    control().Fault("command", "slow 60");
    TcpClient client(ip(), kCommandPort);
    client.Send("o\r");
    // ReadSome returns what has arrived so far, so a reply sent in one piece would give more than
    // "A". The other six of the seven bytes follow.
    EXPECT_EQ(client.ReadSome(16), "A") << "the first piece is one byte";
    EXPECT_EQ(client.Read(6).bytes, "00 00\r");
}

TEST_F(Faults, DelayedReplyComesWhole) {
    control().Fault("command", "delay 400");
    TcpClient client(ip(), kCommandPort);
    client.Send("o\r");
    // Gives up after 100 ms, well before the 400 ms delay ends. The connection stays usable, and
    // the next read gets the same reply complete.
    EXPECT_EQ(client.Read(7, 100).bytes, "");
    EXPECT_EQ(client.Read(7, 3000).bytes, "A00 00\r");
}

TEST_F(Faults, TimesCountsTheAffectedReplies) {
    control().Fault("command", "reject times=2");
    EXPECT_EQ(control().Get("fault command"), "reject times=2");
    EXPECT_EQ(Exchange(ip(), kCommandPort, "o\r", 2).bytes, "N\r");
    EXPECT_EQ(Exchange(ip(), kCommandPort, "o\r", 2).bytes, "N\r");
    EXPECT_EQ(Exchange(ip(), kCommandPort, "o\r", 7).bytes, "A00 00\r");
    // Once both counted replies are used up the fault is gone, not merely idle.
    EXPECT_EQ(control().Get("fault command"), "none");
}

TEST_F(Faults, OnlyLimitsAFaultToTheNamedCommands) {
    control().Fault("command", "reject only=c,r");
    EXPECT_EQ(Exchange(ip(), kCommandPort, "c\r", 2).bytes, "N\r");
    EXPECT_EQ(Exchange(ip(), kCommandPort, "r\r", 2).bytes, "N\r");
    EXPECT_EQ(Exchange(ip(), kCommandPort, "o\r", 7).bytes, "A00 00\r");
}

TEST_F(Faults, SetupWithoutOpeningStillAnswersM) {
    control().Fault("setup", "no-opening");
    TcpClient client(ip(), kSetupPort);
    // Silence for 150 ms shows that the opening is missing; the four bytes read later can then
    // only be the answer to M.
    EXPECT_EQ(client.Read(1, 150).bytes, "");
    client.Send("M");
    EXPECT_EQ(client.Read(4).bytes.size(), 4u);
}

TEST_F(Faults, SetupBreaksWhenS0Arrives) {
    control().Fault("setup", "break-s0");
    TcpClient client(ip(), kSetupPort);
    // The opening and the answer to M are read first, so the reset that follows can only come from
    // S0.
    EXPECT_EQ(client.Read(4).bytes.size(), 4u);
    client.Send("M");
    EXPECT_EQ(client.Read(4).bytes.size(), 4u);
    client.Send("S0");
    EXPECT_EQ(EndingName(client.ReadToEnd().ending), EndingName(Ending::kReset));
    // The state is the second line of the setup report; at() throws if the report is shorter,
    // instead of reading past its end.
    EXPECT_EQ(control().Lines("get setup").at(1), "state failed");
}

struct DiscoveryFault {
    const char* name;
    const char* fault;
    std::size_t length;  // of the one reply; 0: no reply
};

class DiscoveryFaults : public SimTest, public ::testing::WithParamInterface<DiscoveryFault> {};

TEST_P(DiscoveryFaults, ChangeTheReply) {
    control().Call(std::string("fault discovery ") + GetParam().fault);
    UdpClient client;
    // Goes straight to the module's own address, so no broadcast network is needed here.
    client.SendTo(ip(), kDiscoveryPort, kDiscoveryQuery);
    // A reply comes within milliseconds (the delayed one within 300 ms).
    auto reply = client.Receive(GetParam().length == 0 ? 400 : 1500);
    // Missing replies can only be shown by waiting, so the silent case spends its full 400 ms. The
    // other cases return as soon as the datagram is there.
    if (GetParam().length == 0) {
        EXPECT_FALSE(reply);
    } else {
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->bytes.size(), GetParam().length);
    }
}

// A normal reply has 30 bytes, which the delayed case keeps. "long" adds one byte by default and
// "short" removes one, giving 31 and 29.
INSTANTIATE_TEST_SUITE_P(Table, DiscoveryFaults,
                         ::testing::Values(DiscoveryFault{"Long", "long", 31},
                                           DiscoveryFault{"Long3", "long 3", 33},
                                           DiscoveryFault{"Short", "short", 29},
                                           DiscoveryFault{"Silent", "silent", 0},
                                           DiscoveryFault{"Raw", "raw 0102", 2},
                                           DiscoveryFault{"Delay", "delay 300", 30}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Faults, ClearingFaultsRestoresNormalReplies) {
    control().Fault("command", "reject");
    control().Fault("pin", "silent");
    // Clears the command channel only; the pin fault must still be there until ClearFaults removes
    // it too.
    control().Call("fault command clear");
    EXPECT_EQ(control().Get("fault pin"), "silent");
    EXPECT_EQ(Exchange(ip(), kCommandPort, "o\r", 7).bytes, "A00 00\r");
    control().ClearFaults();
    EXPECT_EQ(Exchange(ip(), kPinPort, kPinRead, 5).bytes.size(), 5u);
}

TEST_F(Faults, FaultsThatDoNotFitAreRefused) {
    // The list mixes kinds that a channel does not offer, such as closing a connection on
    // discovery, with bad arguments: a delay that is no number, raw bytes that are missing or not
    // hex, a count of zero, and stray words.
    for (const char* line :
         {"fault discovery reset", "fault discovery close", "fault discovery slow",
          "fault pin reject", "fault setup badheader", "fault command bogus",
          "fault command slow x", "fault command raw", "fault command raw 0G",
          "fault command silent times=0", "fault command silent extra", "fault nochannel silent",
          "fault command"}) {
        EXPECT_EQ(control().Send(line).rfind("error: ", 0), 0u) << line;
    }
    // Runs after all refusals, so it also catches a line that was answered with an error but still
    // left a fault behind.
    for (const char* channel : {"discovery", "setup", "command", "pin"}) {
        EXPECT_EQ(control().Get(std::string("fault ") + channel), "none") << channel;
    }
}

}  // namespace
}  // namespace simtest
