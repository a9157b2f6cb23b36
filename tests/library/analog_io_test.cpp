// Analog input conversion through both exchanges, and analog output reads.
#include <chrono>

#include "link_fixture.h"

namespace qmtest {
namespace {

// Checks the analog calls against a ScriptedPeer that plays the device and records the requests.
// An input reading takes two connections: 'r' fetches the settings, then 'c' fetches sums that are
// divided by the sample count from the settings, so the first reply decides how the second is
// awaited and decoded. An output reading is one 'd' request, and a write of fewer than four
// channels reads all four codes first to send the others back unchanged. Failures are told apart
// by the result code, the cells and the number of connections.
constexpr int kCommandPort = 14001;

// The three values must be within 0 to 255 to keep two hex digits each, which gives the 12
// characters: 4 of header and 8 digits.
std::string SettingsReply(int offsetBinary, int timing, int samples) {
    char text[16];
    std::snprintf(text, sizeof(text), "A00 %02X00%02X%02X", offsetBinary, timing, samples);
    return text;  // 12 bytes, no CR
}

// The reply has eight fields of six hex digits; channels without a given sum read as zero. Header,
// 48 digits and CR make 53 bytes.
std::string ConversionReply(const std::vector<std::string>& sums) {
    std::string reply = "A00 ";
    for (size_t k = 0; k < 8; ++k) reply += k < sums.size() ? sums[k] : "000000";
    return reply + "\r";
}

// Each inner list is the script for one connection, in the order in which they are opened.
std::vector<std::vector<Step>> TwoExchanges(const std::string& settings,
                                            const std::string& conversion) {
    return {{ReadLine(), SendText(settings)}, {ReadLine(), SendText(conversion)}};
}

class AnalogIoTest : public LinkTest {};

// The sums are 24-bit two's complement and the quotient is rounded to the nearest integer, halves
// away from zero. With 10 samples, hex 64 is 100 and gives 10, FFFFF1 is -15 and gives -2, hex 19
// is 25 and gives 3, FFFFE7 is -25 and gives -3.
TEST_F(AnalogIoTest, ReadsSettingsThenConvertsAllChannels) {
    ScriptedPeer peer(host, kCommandPort,
                      TwoExchanges(SettingsReply(0, 1, 10),
                                   ConversionReply({"000064", "FFFFF1", "000019", "FFFFE7"})));
    short values[8];
    std::fill(values, values + 8, 99);
    ASSERT_EQ(Qm_7608_AD_Get_MultiChannel(host.c_str(), 4, values), RC_OK);
    EXPECT_EQ(values[0], 10);
    EXPECT_EQ(values[1], -2);
    EXPECT_EQ(values[2], 3);
    EXPECT_EQ(values[3], -3);
    EXPECT_EQ(values[4], 99);  // only count cells are written
    ASSERT_EQ(peer.requests().size(), 2u);
    EXPECT_EQ(peer.requests()[0], "r\r");
    EXPECT_EQ(peer.requests()[1], "c\r");
}

// Channels count from 1, so 8 takes the last field. 7F7F01 is 8355585, divided by 255 samples that
// is 32767, and offset binary adds 32768 to reach 65535. The cell is a signed short, so the value
// is compared after a cast to unsigned.
TEST_F(AnalogIoTest, OffsetBinaryAndTheChosenChannel) {
    ScriptedPeer peer(host, kCommandPort,
                      TwoExchanges(SettingsReply(1, 1, 255),
                                   ConversionReply({"000000", "000000", "000000", "000000",
                                                    "000000", "000000", "000000", "7F7F01"})));
    short value = 0;
    ASSERT_EQ(Qm_7608_AD_Get(host.c_str(), 8, &value), RC_OK);
    EXPECT_EQ(static_cast<unsigned short>(value), 65535);
}

// The connection count tells where a call stopped: 1 means that no conversion was requested, 2
// that the conversion itself got no answer. The timeout is checked in every row, because a
// conversion that fails must also put the short one back.
TEST_F(AnalogIoTest, FailuresLeaveTheCellsAlone) {
    const struct {
        const char* name;
        std::vector<std::vector<Step>> device;
        int result;
        int connections;
    } cases[] = {
        {"settings rejected", {{ReadLine(), SendText("N\r")}}, RC_DEVICE_REJECTED, 1},
        {"conversion silent",
         {{ReadLine(), SendText(SettingsReply(0, 1, 1))}, {ReadLine(), AwaitClientClose()}},
         RC_RECEIVE_TIMEOUT,
         2},
        {"sample count 0: nothing divided, no conversion sent",
         {{ReadLine(), SendText(SettingsReply(0, 200, 0))}},
         RC_DEVICE_BAD_REPLY,
         1},
    };
    for (const auto& c : cases) {
        ScriptedPeer peer(host, kCommandPort, c.device);
        short value = 1234;
        EXPECT_EQ(Qm_7608_AD_Get(host.c_str(), 1, &value), c.result) << c.name;
        EXPECT_EQ(value, 1234) << c.name;
        EXPECT_EQ(peer.connections(), c.connections) << c.name;
        EXPECT_EQ(qm::DefaultReplyTimeout(), kShortTimeout) << c.name;
    }
}

TEST_F(AnalogIoTest, ConversionWaitIsRaisedForThatExchangeOnly) {
    // 200 x 51 = 10200: the conversion may take up to 5100 ms per wait. The
    // device answers after 700 ms, past the short timeout the test started with.
    ScriptedPeer peer(host, kCommandPort,
                      {{ReadLine(), SendText(SettingsReply(0, 200, 51))},
                       {ReadLine(), PauseMs(700), SendText(ConversionReply({"0000CC"}))},
                       {ReadLine(), AwaitClientClose()}});
    short value = 0;
    EXPECT_EQ(Qm_7608_AD_Get(host.c_str(), 1, &value), RC_OK);
    EXPECT_EQ(value, 4);  // 204 / 51
    // The next call waits with the short timeout again: the silent device
    // costs it one short wait, far less than the raised one.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Qm_IO_Get_Di(host.c_str()), RC_RECEIVE_TIMEOUT);
    // The limit lies below the 5100 ms of the conversion wait, so a raised timeout left in place
    // would fail here.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(3000));
    EXPECT_EQ(qm::DefaultReplyTimeout(), kShortTimeout);
}

TEST_F(AnalogIoTest, OutputReadBackAndZerosOnFailure) {
    {
        // One step list serves both calls in this block, which is why two 'd' requests are
        // recorded.
        ScriptedPeer peer(host, kCommandPort, {ReadLine(), SendText("A00 0FFF0800FFFF0001\r")});
        short values[4] = {9, 9, 9, 9};
        ASSERT_EQ(Qm_7204_DA_Get_MultiChannel(host.c_str(), 2, values), RC_OK);
        EXPECT_EQ(values[0], 4095);
        EXPECT_EQ(values[1], 2048);
        EXPECT_EQ(values[2], 9);  // exactly count cells
        short one = 9;
        ASSERT_EQ(Qm_7204_DA_Get(host.c_str(), 3, &one), RC_OK);
        EXPECT_EQ(static_cast<unsigned short>(one), 0xFFFF);
        EXPECT_EQ(peer.received(), "d\rd\r");
    }
    // Unlike the input conversion, a failed output read clears the cells it was asked for: with
    // count 3 the first three become 0 and the fourth keeps its 9.
    ScriptedPeer silent(host, kCommandPort, {ReadLine(), AwaitClientClose()});
    short values[4] = {9, 9, 9, 9};
    EXPECT_EQ(Qm_7204_DA_Get_MultiChannel(host.c_str(), 3, values), RC_RECEIVE_TIMEOUT);
    EXPECT_EQ(values[0], 0);
    EXPECT_EQ(values[2], 0);
    EXPECT_EQ(values[3], 9);
    short one = 9;
    EXPECT_EQ(Qm_7204_DA_Get(host.c_str(), 1, &one), RC_RECEIVE_TIMEOUT);
    EXPECT_EQ(one, 0);
}

// The reply holds the codes 0123, 0456, 0789 and 09AB. The first two are replaced and the last two
// go back as read. A value is cut to its low 12 bits, so -1 is sent as 0FFF, and 100 is sent as
// 0064.
TEST_F(AnalogIoTest, WritingFewerThanFourChannelsKeepsTheOthers) {
    ScriptedPeer peer(host, kCommandPort,
                      {{ReadLine(), SendText("A00 01230456078909AB\r")},
                       {ReadLine(), SendText("A00 0000000000000000\r")}});
    const short values[2] = {-1, 100};
    ASSERT_EQ(Qm_7204_DA_Set_MultiChannel(host.c_str(), 2, values), RC_OK);
    ASSERT_EQ(peer.requests().size(), 2u);
    EXPECT_EQ(peer.requests()[0], "d\r");
    EXPECT_EQ(peer.requests()[1], "d0FFF0064078909AB\r");
}

// Without the read-back the codes of the three other channels are unknown, so the call passes on
// the device's refusal and stops.
TEST_F(AnalogIoTest, FailedReadBeforeAPartialWriteSendsNoWrite) {
    ScriptedPeer peer(host, kCommandPort, {ReadLine(), SendText("N\r")});
    const short values[1] = {5};
    EXPECT_EQ(Qm_7204_DA_Set_MultiChannel(host.c_str(), 1, values), RC_DEVICE_REJECTED);
    EXPECT_EQ(peer.received(), "d\r");
}

TEST_F(AnalogIoTest, PartialWriteTrustsOnlyAStrictReadBack) {
    // Whatever the device reports for the channels that are not named is
    // written back to it, so only a complete reply of four 12-bit codes in
    // upper-case hex counts; anything else sends no write at all.
    const struct {
        const char* name;
        std::string readBack;
    } loose[] = {
        {"short: CR after one byte", "E\r"},
        {"header only", "A00 \r"},
        {"21 NUL bytes", std::string(21, '\0')},
        {"a code above 0FFF", "A00 0123045610000FFF\r"},
        {"lower-case digits", "A00 0abc0def01230456\r"},
        {"a blank inside a field", "A00 01 3045607890FFF\r"},
        {"21 bytes without the closing CR", "A00 0123045607890FFFX"},
        {"CR inside the last field", "A00 012304560789\r0FF"},
    };
    for (const auto& c : loose) {
        // The script has an answer ready for a second connection, so a write sent by mistake would
        // succeed and show up in the result, the connection count and the received text.
        ScriptedPeer peer(
            host, kCommandPort,
            {{ReadLine(), SendText(c.readBack)}, {ReadLine(), SendText("A00 0000000000000000\r")}});
        const short values[2] = {1, 2};
        EXPECT_EQ(Qm_7204_DA_Set_MultiChannel(host.c_str(), 2, values), RC_DEVICE_BAD_REPLY)
            << c.name;
        EXPECT_EQ(peer.connections(), 1) << c.name;
        EXPECT_EQ(peer.received(), "d\r") << c.name;
    }
    // The strict form, at the edges of the 12-bit range, is written back as is.
    ScriptedPeer peer(host, kCommandPort,
                      {{ReadLine(), SendText("A00 00000FFF00010FFE\r")},
                       {ReadLine(), SendText("A00 0000000000000000\r")}});
    // -2048 is F800 as a 16-bit value and its low 12 bits are 0800. It replaces the first code;
    // 0FFF, 0001 and 0FFE follow unchanged.
    const short one[1] = {-2048};
    ASSERT_EQ(Qm_7204_DA_Set_MultiChannel(host.c_str(), 1, one), RC_OK);
    ASSERT_TRUE(peer.WaitFinished(2));
    ASSERT_EQ(peer.requests().size(), 2u);
    EXPECT_EQ(peer.requests()[1], "d08000FFF00010FFE\r");
}

// The one test that waits out the real reply timeout: after a conversion the
// next exchange of any kind runs with 5000 ms again.
TEST(AnalogIoRealTimeout, NextExchangeWaitsFiveSecondsAgain) {
    const std::string host = LoopbackFor("AnalogIoRealTimeout");
    ASSERT_EQ(Qm_Open(), RC_OK);
    ScriptedPeer peer(host, kCommandPort,
                      {{ReadLine(), SendText(SettingsReply(0, 255, 255))},
                       {ReadLine(), SendText(ConversionReply({}))},
                       {ReadLine(), AwaitClientClose()}});
    short value = 0;
    ASSERT_EQ(Qm_7608_AD_Get(host.c_str(), 1, &value), RC_OK);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Qm_IO_Get_Di(host.c_str()), RC_RECEIVE_TIMEOUT);
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now() - start)
                            .count();
    // The lower bound leaves 100 ms for timer inaccuracy; the upper one allows for a slow machine
    // and is still far below the raised conversion wait.
    EXPECT_GE(waited, 4900);
    EXPECT_LT(waited, 8000);
}

}  // namespace
}  // namespace qmtest
