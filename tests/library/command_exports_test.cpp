// Every command of the command channel: the request bytes for representative
// values, the argument checks that refuse without connecting, and the reply
// rules shared by all commands.
#include <cstring>
#include <functional>

#include "device/command_exchange.h"
#include "link_fixture.h"

namespace qmtest {
namespace {

// Both port numbers have to equal the ones the library connects to. The scripted peers listen on
// them, and the request checks and the zero-connection checks say something about the library only
// while the numbers agree.
constexpr int kCommandPort = 14001;
constexpr int kPinPort = 30704;

const std::string kOk7 = "A00 \r";  // shorter than 7: ended by the CR
// A full reply of 21 bytes: the four header bytes "A00 ", sixteen digits and the CR. The cases for
// the DA set commands use it, the plain settings use kOk7.
const std::string kOk21 = "A00 0000000000000000\r";

// One row of the request table. The peer answers with reply once it has read a line, request is
// what it must have received by then, and result is what the call must return. For the digital
// reads the result is the value itself, so "A00 FF\r" gives 255.
struct CommandCase {
    const char* name;
    std::function<int(const char*)> call;
    std::string request;
    std::string reply;
    int result;
};

// Adds nothing to LinkTest; it gives these tests their own suite name while host, address and link
// come from the base fixture.
class CommandExportsTest : public LinkTest {};

// The expected DA requests show the encoding: two digits for the channel counted from 0, then the
// low 12 bits of the value as four hex digits. Channel 4 with 4095 gives "03" and "0FFF"; -2048
// and 2048 both give "0800".
TEST_F(CommandExportsTest, RequestBytesForEveryCommand) {
    // The two ends of the signed 12-bit range, with 0 and -1 between them. In order they become
    // 0000, 0FFF, 07FF and 0800, which joined after the "d" form the expected request. The lambda
    // captures the array by reference, so it has to outlive the loop below.
    short values4[4] = {0, -1, 2047, -2048};
    const CommandCase cases[] = {
        {"AD offset binary 1", [](const char* h) { return Qm_7608_AD_Set_OffsetBinary(h, 1); },
         "f01\r", kOk7, RC_OK},
        {"AD offset binary 0", [](const char* h) { return Qm_7608_AD_Set_OffsetBinary(h, 0); },
         "f00\r", kOk7, RC_OK},
        {"range 3 is decimal", [](const char* h) { return Qm_7608_AD_Set_Range(h, 3); }, "g03\r",
         kOk7, RC_OK},
        {"scan speed 0", [](const char* h) { return Qm_7608_AD_Set_ScanSpeed(h, 0); }, "s00\r",
         kOk7, RC_OK},
        {"scan speed 255", [](const char* h) { return Qm_7608_AD_Set_ScanSpeed(h, 255); }, "sFF\r",
         kOk7, RC_OK},
        {"interval 1", [](const char* h) { return Qm_7608_AD_Set_ChannelInterval(h, 1); }, "h01\r",
         kOk7, RC_OK},
        {"interval 255", [](const char* h) { return Qm_7608_AD_Set_ChannelInterval(h, 255); },
         "hFF\r", kOk7, RC_OK},
        {"samples 1", [](const char* h) { return Qm_7608_AD_Set_NumOfSampling(h, 1); }, "n01\r",
         kOk7, RC_OK},
        {"samples 255", [](const char* h) { return Qm_7608_AD_Set_NumOfSampling(h, 255); }, "nFF\r",
         kOk7, RC_OK},
        {"DA offset binary", [](const char* h) { return Qm_7204_DA_Set_OffsetBinary(h, 1); },
         "f01\r", kOk7, RC_OK},
        {"DA one, channel 1, -2048", [](const char* h) { return Qm_7204_DA_Set(h, 1, -2048); },
         "t000800\r", kOk21, RC_OK},
        {"DA one, channel 4, 4095", [](const char* h) { return Qm_7204_DA_Set(h, 4, 4095); },
         "t030FFF\r", kOk21, RC_OK},
        {"DA one, -1", [](const char* h) { return Qm_7204_DA_Set(h, 2, -1); }, "t010FFF\r", kOk21,
         RC_OK},
        {"DA one, 2048 like -2048", [](const char* h) { return Qm_7204_DA_Set(h, 3, 2048); },
         "t020800\r", kOk21, RC_OK},
        {"DA all four", [&](const char* h) { return Qm_7204_DA_Set_MultiChannel(h, 4, values4); },
         "d00000FFF07FF0800\r", kOk21, RC_OK},
        {"DO on", [](const char* h) { return Qm_IO_Set_Do(h, 1); }, "o01\r", kOk7, RC_OK},
        {"DO off", [](const char* h) { return Qm_IO_Set_Do(h, 0); }, "o00\r", kOk7, RC_OK},
        {"DO read", [](const char* h) { return Qm_IO_Get_Do(h); }, "o\r", "A00 01\r", 1},
        {"DI read 1", [](const char* h) { return Qm_IO_Get_Di(h); }, "i\r", "A00 01\r", 1},
        {"DI read FF", [](const char* h) { return Qm_IO_Get_Di(h); }, "i\r", "A00 FF\r", 255},
    };
    for (const CommandCase& c : cases) {
        // A new peer for each row keeps the received bytes and the connection count from mixing
        // between commands. It goes out of scope at the end of the pass, which frees the port for
        // the next one.
        ScriptedPeer peer(host, kCommandPort, {ReadLine(), SendText(c.reply)});
        // Stops here if the port could not be taken; otherwise every later mismatch would look
        // like an error of the command.
        ASSERT_TRUE(peer.listening());
        EXPECT_EQ(c.call(host.c_str()), c.result) << c.name;
        // The peer replies after it has read a whole line, so once the call has returned with that
        // reply the request is there to compare.
        EXPECT_EQ(peer.received(), c.request) << c.name;
        EXPECT_EQ(peer.connections(), 1) << c.name;
    }
}

// The rows sit just outside the accepted limits, for example DA values -2049 and 4096, where -2048
// and 4095 are accepted in the request table. A refused call must also leave the caller's output
// as it was, so the variables below start with recognisable values.
TEST_F(CommandExportsTest, BadArgumentsNeverConnect) {
    // Both peers stay up for the whole table, so a call that did connect would find a listener and
    // be counted.
    ScriptedPeer commandPeer(host, kCommandPort, {ReadLine(), SendText(kOk7)});
    ScriptedPeer pinPeer(host, kPinPort, {ReadN(9), SendText("\x13\x00\x00\x00\x00")});
    const char* h = host.c_str();
    short cell = 77;
    short cells[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // The bad value is the second one, and the row that uses it passes a count of 2. The check
    // therefore has to look at each value that would be sent, not just at the first.
    short tooBig[4] = {0, 4096, 0, 0};
    char text[50] = "untouched";
    const struct {
        const char* name;
        std::function<int()> call;
    } cases[] = {
        {"AD offset 2", [&] { return Qm_7608_AD_Set_OffsetBinary(h, 2); }},
        {"AD offset -1", [&] { return Qm_7608_AD_Set_OffsetBinary(h, -1); }},
        {"AD get channel 0", [&] { return Qm_7608_AD_Get(h, 0, &cell); }},
        {"AD get channel 9", [&] { return Qm_7608_AD_Get(h, 9, &cell); }},
        {"AD get null", [&] { return Qm_7608_AD_Get(h, 1, nullptr); }},
        {"AD multi 0", [&] { return Qm_7608_AD_Get_MultiChannel(h, 0, cells); }},
        {"AD multi 9", [&] { return Qm_7608_AD_Get_MultiChannel(h, 9, cells); }},
        {"AD multi null", [&] { return Qm_7608_AD_Get_MultiChannel(h, 8, nullptr); }},
        {"range 4", [&] { return Qm_7608_AD_Set_Range(h, 4); }},
        {"range -1", [&] { return Qm_7608_AD_Set_Range(h, -1); }},
        {"speed 256", [&] { return Qm_7608_AD_Set_ScanSpeed(h, 256); }},
        {"speed -1", [&] { return Qm_7608_AD_Set_ScanSpeed(h, -1); }},
        {"interval 0", [&] { return Qm_7608_AD_Set_ChannelInterval(h, 0); }},
        {"interval 256", [&] { return Qm_7608_AD_Set_ChannelInterval(h, 256); }},
        {"samples 0", [&] { return Qm_7608_AD_Set_NumOfSampling(h, 0); }},
        {"samples 256", [&] { return Qm_7608_AD_Set_NumOfSampling(h, 256); }},
        {"DA offset 2", [&] { return Qm_7204_DA_Set_OffsetBinary(h, 2); }},
        {"DA multi 0", [&] { return Qm_7204_DA_Set_MultiChannel(h, 0, cells); }},
        {"DA multi 5", [&] { return Qm_7204_DA_Set_MultiChannel(h, 5, cells); }},
        {"DA multi null", [&] { return Qm_7204_DA_Set_MultiChannel(h, 1, nullptr); }},
        {"DA multi one value 4096", [&] { return Qm_7204_DA_Set_MultiChannel(h, 2, tooBig); }},
        {"DA set -2049", [&] { return Qm_7204_DA_Set(h, 1, -2049); }},
        {"DA set 4096", [&] { return Qm_7204_DA_Set(h, 1, 4096); }},
        {"DA set channel 0", [&] { return Qm_7204_DA_Set(h, 0, 0); }},
        {"DA set channel 5", [&] { return Qm_7204_DA_Set(h, 5, 0); }},
        {"DA get multi 0", [&] { return Qm_7204_DA_Get_MultiChannel(h, 0, cells); }},
        {"DA get multi 5", [&] { return Qm_7204_DA_Get_MultiChannel(h, 5, cells); }},
        {"DA get multi null", [&] { return Qm_7204_DA_Get_MultiChannel(h, 4, nullptr); }},
        {"DA get channel 5", [&] { return Qm_7204_DA_Get(h, 5, &cell); }},
        {"DA get null", [&] { return Qm_7204_DA_Get(h, 1, nullptr); }},
        {"DO set 2", [&] { return Qm_IO_Set_Do(h, 2); }},
        {"DO set -1", [&] { return Qm_IO_Set_Do(h, -1); }},
        {"firmware size 0", [&] { return Qm_Get_Firm_Version(h, text, 0); }},
        {"firmware size -5", [&] { return Qm_Get_Firm_Version(h, text, -5); }},
        {"firmware null", [&] { return Qm_Get_Firm_Version(h, nullptr, 50); }},
        {"pin which 3", [&] { return Qm_7x30_Get_Di(h, 3); }},
        {"pin which -1", [&] { return Qm_7x30_Get_Di(h, -1); }},
        {"pin state 2", [&] { return Qm_7x30_Set_Do(h, 2); }},
        {"host lower case", [&] { return Qm_IO_Get_Di("localhost"); }},
        {"host null", [&] { return Qm_IO_Get_Do(nullptr); }},
        {"host empty", [&] { return Qm_7x30_Get_Do(""); }},
        {"host 17 characters", [&] { return Qm_IO_Set_Do("127.0000.000.0001", 1); }},
        {"host with a leading zero", [&] { return Qm_IO_Get_Di("127.0.0.01"); }},
        {"host with blank", [&] { return Qm_7608_AD_Set_Range("127.0.0.1 ", 1); }},
    };
    for (const auto& c : cases) EXPECT_EQ(c.call(), RC_BAD_ARGUMENT) << c.name;
    // The starting values must still be there: no refused read may have stored a result, not even
    // a zero.
    EXPECT_EQ(cell, 77);
    EXPECT_EQ(cells[0], 1);
    EXPECT_STREQ(text, "untouched");
    EXPECT_EQ(commandPeer.connections(), 0);
    EXPECT_EQ(pinPeer.connections(), 0);
}

// Qm_IO_Set_Do stands for the other commands here. The first reply byte decides about rejection:
// "N" rejects with or without the rest of the header, while "?xy " passes. The overlong reply has
// 9 bytes where this command takes at most 7.
TEST_F(CommandExportsTest, ReplyRulesSharedByAllCommands) {
    const struct {
        const char* name;
        std::vector<Step> device;
        int result;
    } cases[] = {
        {"N and CR reject", {ReadLine(), SendText("N\r")}, RC_DEVICE_REJECTED},
        {"N header of a full reply rejects", {ReadLine(), SendText("N00 \r")}, RC_DEVICE_REJECTED},
        {"other header bytes are not examined", {ReadLine(), SendText("?xy \r")}, RC_OK},
        {"overlong reply", {ReadLine(), SendText("A00 0000\r")}, RC_RECEIVE_UNEXPECTED},
        {"silent device", {ReadLine(), AwaitClientClose()}, RC_RECEIVE_TIMEOUT},
        {"device closes early", {ReadLine(), SendText("A0"), CloseNow()}, RC_RECEIVE_UNEXPECTED},
    };
    for (const auto& c : cases) {
        ScriptedPeer peer(host, kCommandPort, c.device);
        EXPECT_EQ(Qm_IO_Set_Do(host.c_str(), 1), c.result) << c.name;
        // A failed exchange has to give the link back ready for use. The next row relies on it,
        // since nothing reopens the library between rows.
        EXPECT_EQ(link.state, qm::LINK_READY) << c.name;
    }
}

// These two reads return the value and the error code through the same int, so a rejection must
// come back as the code and not as a pin state. The one peer serves both calls, running its script
// again for the second connection.
TEST_F(CommandExportsTest, DigitalReadsReturnTheNegativeCode) {
    ScriptedPeer peer(host, kCommandPort, {ReadLine(), SendText("N\r")});
    EXPECT_EQ(Qm_IO_Get_Do(host.c_str()), RC_DEVICE_REJECTED);
    EXPECT_EQ(Qm_IO_Get_Di(host.c_str()), RC_DEVICE_REJECTED);
}

// The text begins after the four header bytes and is at most 20 characters long. With a
// 20-character text the CR falls outside and is not copied; with "V1" it lies inside and is. A
// size of 1 returns RC_OK with just "Q" and no NUL, so a caller must not take such a buffer for a
// C string.
TEST_F(CommandExportsTest, FirmwareVersionCopyRules) {
    const std::string text20 = "QM-FW Ver1.23 ABCDEF";
    const struct {
        const char* name;
        std::string reply;
        int size;
        std::string expected;  // bytes written; the rest of the buffer stays '#'
    } cases[] = {
        {"whole text with NUL", "A00 " + text20 + "\r", 50, text20 + std::string(1, '\0')},
        {"size 21 fits exactly", "A00 " + text20 + "\r", 21, text20 + std::string(1, '\0')},
        {"size 1", "A00 " + text20 + "\r", 1, "Q"},
        {"short reply keeps its CR", "A00 V1\r", 50, std::string("V1\r\0", 4)},
    };
    for (const auto& c : cases) {
        ScriptedPeer peer(host, kCommandPort, {ReadLine(), SendText(c.reply)});
        char buffer[50];
        std::memset(buffer, '#', sizeof(buffer));
        EXPECT_EQ(Qm_Get_Firm_Version(host.c_str(), buffer, c.size), RC_OK) << c.name;
        // Compares all 50 bytes by length, since the expected text holds a NUL and one case has
        // none. For size 21 that means 21 written bytes and then 29 untouched '#', so a write past
        // the given size would show.
        EXPECT_EQ(std::string(buffer, 50), c.expected + std::string(50 - c.expected.size(), '#'))
            << c.name;
        EXPECT_EQ(peer.received(), "v\r") << c.name;
    }
    // A rejection must be noticed before anything is copied, so the caller's buffer keeps its old
    // text.
    ScriptedPeer rejecting(host, kCommandPort, {ReadLine(), SendText("N\r")});
    char buffer[50] = "untouched";
    EXPECT_EQ(Qm_Get_Firm_Version(host.c_str(), buffer, 50), RC_DEVICE_REJECTED);
    EXPECT_STREQ(buffer, "untouched");
}

// Calls the exchange directly, below the exported functions, because they show neither the whole
// reply area nor the lengths of the command table. In qm::Command{0, 7} the first number is the
// request length and the second the reply length. The settings reply has no CR, so its 12 bytes
// end it by length alone.
TEST_F(CommandExportsTest, TheExchangeClearsTheReplyAndTakesTheTableLengths) {
    // A reply area left dirty by an earlier use: whatever a short reply does
    // not reach must read as zero bytes afterwards.
    const struct {
        const char* name;
        qm::Command command;
        std::string request;  // what the builder formatted (maybe more than is sent)
        std::string sent;     // what the device must receive
        std::string reply;
        std::string area;  // the first bytes of the reply area afterwards
    } cases[] = {
        {"short firmware reply", qm::commands::kFirmwareVersion, "v\r", "v\r", "A00 V1\r",
         std::string("A00 V1\r") + std::string(25, '\0')},
        {"settings read ends after 12 bytes", qm::commands::kReadSettings, "r\r", "r\r",
         "A00 01020304", "A00 01020304" + std::string(8, '\0')},
        {"only the request length is sent", qm::commands::kSetDigitalOutput, "o01\rXYZ", "o01\r",
         "A00 \r", std::string("A00 \r") + std::string(10, '\0')},
        {"a request length of 0 sends nothing", qm::Command{0, 7}, "never sent", "", "A00 01\r",
         std::string("A00 01\r") + std::string(10, '\0')},
    };
    for (const auto& c : cases) {
        // The peer reads exactly the bytes that should arrive. Where none should, a pause of 0 ms
        // takes the place of the read, so that the peer answers without waiting for a request.
        ScriptedPeer peer(host, kCommandPort,
                          {c.sent.empty() ? PauseMs(0) : ReadN(static_cast<int>(c.sent.size())),
                           SendText(c.reply)});
        qm::CommandReply reply;
        std::memset(reply.bytes, '#', sizeof(reply.bytes));
        EXPECT_EQ(qm::CommandExchange(link, address, c.command, c.request.c_str(), &reply), RC_OK)
            << c.name;
        // Compares by length from the first header byte, because the zero bytes after a short
        // reply are part of what is checked.
        EXPECT_EQ(std::string(reply.text(0), c.area.size()), c.area) << c.name;
        // The received bytes are looked at after the script has ended, so the peer is no longer
        // adding to them.
        ASSERT_TRUE(peer.WaitFinished(1)) << c.name;
        EXPECT_EQ(peer.received(), c.sent) << c.name;
    }
}

// The pieces here are "A00 ", "V1\rX" and "YZW-". The second holds the CR, so its last byte X
// still reaches the caller, followed by the NUL; Y and the rest do not.
TEST_F(CommandExportsTest, BytesAfterTheChunkWithTheCrNeverReachTheCaller) {
    // The device sends its text's CR and then more in the same segment: the
    // reply ends with the four-byte piece that holds the CR, so the caller
    // gets the bytes of that piece and nothing of what followed.
    ScriptedPeer peer(host, kCommandPort, {ReadLine(), SendText("A00 V1\rXYZW-trailing-bytes")});
    char buffer[50];
    std::memset(buffer, '#', sizeof(buffer));
    ASSERT_EQ(Qm_Get_Firm_Version(host.c_str(), buffer, 50), RC_OK);
    EXPECT_EQ(std::string(buffer, 7), std::string("V1\rX\0##", 7));
}

TEST_F(CommandExportsTest, EveryCommandNeedsAnOpenLibrary) {
    // The library is open when a test body starts, so it has to be closed first to reach the
    // not-ready state.
    Qm_Close();
    ScriptedPeer peer(host, kCommandPort, {ReadLine(), SendText(kOk7)});
    EXPECT_EQ(Qm_IO_Set_Do(host.c_str(), 1), RC_NOT_READY);
    EXPECT_EQ(Qm_7x30_Set_Do(host.c_str(), 1), RC_NOT_READY);
    EXPECT_EQ(peer.connections(), 0);
    // Opens the library again so that the fixture's teardown finds it as the setup left it.
    ASSERT_EQ(Qm_Open(), RC_OK);
}

}  // namespace
}  // namespace qmtest
