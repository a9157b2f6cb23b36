/*
 * Checks the Qm_7x30 digital calls against a scripted device: each call opens its own connection
 * and sends a nine-byte request, and the reads decode the second byte of the reply. Replies that
 * overrun, break off or never come must surface as stream error codes instead of a decoded state.
 */
#include "link_fixture.h"

namespace qmtest {
namespace {

constexpr int kPinPort = 30704;
const std::string kReadRequest = Bytes({0x13, 0, 0, 0, 0, 0, 0, 0, 0});

class PinIoTest : public LinkTest {};

TEST_F(PinIoTest, ReadRepliesGiveInputAndOutputBits) {
    // Bits 0 and 1 of the second reply byte are the inputs and bit 2 is the output: 0x06 is binary
    // 110, so input 1 is 0, input 2 is 1, both together read 2 and the output is 1. 0x0D is also
    // the CR that ends a stream reply, so binary 1101 must decode from two bytes alone.
    const struct {
        const char* name;
        std::string reply;
        int both, in1, in2, out;
    } cases[] = {
        {"inputs 1 and 2", Bytes({0x13, 0x03, 0, 0, 0}), 3, 1, 1, 0},
        {"input 2 and output", Bytes({0x13, 0x06, 0, 0, 0}), 2, 0, 1, 1},
        {"bits 3-7 ignored", Bytes({0x13, 0xF8, 0, 0, 0}), 0, 0, 0, 0},
        {"0x0D state ends the read early", Bytes({0x13, 0x0D}), 1, 1, 0, 1},
        {"not a read reply", Bytes({0x1B, 0x07, 0, 0, 0}), RC_DEVICE_BAD_REPLY, RC_DEVICE_BAD_REPLY,
         RC_DEVICE_BAD_REPLY, RC_DEVICE_BAD_REPLY},
    };
    for (const auto& c : cases) {
        ScriptedPeer peer(host, kPinPort, {ReadN(9), SendText(c.reply)});
        EXPECT_EQ(Qm_7x30_Get_Di(host.c_str(), 0), c.both) << c.name;
        EXPECT_EQ(Qm_7x30_Get_Di(host.c_str(), 1), c.in1) << c.name;
        EXPECT_EQ(Qm_7x30_Get_Di(host.c_str(), 2), c.in2) << c.name;
        EXPECT_EQ(Qm_7x30_Get_Do(host.c_str()), c.out) << c.name;
        EXPECT_EQ(peer.received(), kReadRequest + kReadRequest + kReadRequest + kReadRequest)
            << c.name;
    }
}

// The peer answers 0x04 to both writes, so RC_OK for the write of 0 means the state in the reply
// is not compared with the value asked for.
TEST_F(PinIoTest, WriteRequestsCarryOnlyTheOutputBit) {
    ScriptedPeer peer(host, kPinPort, {ReadN(9), SendText(Bytes({0x1B, 0x04, 0, 0, 0}))});
    EXPECT_EQ(Qm_7x30_Set_Do(host.c_str(), 1), RC_OK);
    EXPECT_EQ(Qm_7x30_Set_Do(host.c_str(), 0), RC_OK);
    EXPECT_EQ(peer.received(), Bytes({0x1B, 0x07, 0, 0, 0, 0x04, 0, 0, 0}) +
                                   Bytes({0x1B, 0x07, 0, 0, 0, 0x00, 0, 0, 0}));
}

TEST_F(PinIoTest, FaultyRepliesAreStreamFailures) {
    const struct {
        const char* name;
        std::vector<Step> device;
        int result;
    } cases[] = {
        {"eight bytes in two chunks overrun",
         {ReadN(9), SendText(Bytes({0x13, 1, 2, 3, 4, 5, 6, 7}))},
         RC_RECEIVE_UNEXPECTED},
        {"silent", {ReadN(9), AwaitClientClose()}, RC_RECEIVE_TIMEOUT},
        {"closed early",
         {ReadN(9), SendText(Bytes({0x13, 0x01})), CloseNow()},
         RC_RECEIVE_UNEXPECTED},
    };
    for (const auto& c : cases) {
        ScriptedPeer peer(host, kPinPort, c.device);
        EXPECT_EQ(Qm_7x30_Get_Do(host.c_str()), c.result) << c.name;
        EXPECT_EQ(link.state, qm::LINK_READY) << c.name;
    }
}

}  // namespace
}  // namespace qmtest
