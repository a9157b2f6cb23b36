/*
 * Runs the library's TCP link calls against a scripted peer on the loopback network and checks
 * both the result code and the state the link is left in. Most tests start a peer, open, send a
 * line that lets the peer's script go on, and then receive. A failed send or receive takes the
 * link back to LINK_READY by itself, while after a success the test has to call TcpClose. The
 * fixture checks after the test that the link is ready and no socket is open, so tests that end on
 * a failure contain no close.
 */
#include <cstring>

#include "link_fixture.h"

namespace qmtest {
namespace {

// One port can serve all tests because the fixture gives them different loopback addresses.
constexpr int kPort = 14001;

class TcpLinkTest : public LinkTest {};

struct ReplyCase {
    const char* name;
    std::string deviceSends;
    int expected;
    int result;
    // Compared only when result is RC_OK; the overrun case leaves it empty.
    std::string bufferStart;  // the first bytes of the reply buffer afterwards
};

TEST_F(TcpLinkTest, ReplyEndsAtExpectedLengthAtCrOrFailsOnOverrun) {
    const ReplyCase cases[] = {
        {"N and CR end a 7-byte reply", "N\r", 7, RC_OK, "N\r"},
        {"exactly expected bytes without CR", "ABCDEFG", 7, RC_OK, "ABCDEFG"},
        {"9 bytes for 7: overrun in the second chunk", "ABCDEFGH\r", 7, RC_RECEIVE_UNEXPECTED, ""},
        {"CR in the first chunk keeps the rest of that chunk", "AB\rCDEFGH", 20, RC_OK, "AB\rC"},
        {"12 bytes for 12 end without waiting for a CR", "A00 00000A0A", 12, RC_OK,
         "A00 00000A0A"},
    };
    for (const ReplyCase& c : cases) {
        // The peer has to listen before TcpOpen. A refused connection would otherwise show up only
        // at the send, as RC_SEND_FAILED.
        ScriptedPeer peer(host, kPort, {ReadLine(), SendText(c.deviceSends)});
        ASSERT_TRUE(peer.listening());
        std::uint8_t buf[64];
        std::memset(buf, 0, sizeof(buf));
        ASSERT_EQ(qm::TcpOpen(host.c_str(), kPort), RC_OK) << c.name;
        // The peer's script reads a line first, so the reply starts only after this send.
        ASSERT_EQ(qm::TcpSend("x\r", 2), RC_OK) << c.name;
        EXPECT_EQ(qm::TcpReceiveReply(buf, c.expected), c.result) << c.name;
        if (c.result == RC_OK) {
            EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), c.bufferStart.size()), c.bufferStart)
                << c.name;
            EXPECT_EQ(qm::TcpClose(), RC_OK);
        } else {
            // The failed receive has already ended the connection, so a TcpClose here would return
            // RC_CLOSE_NO_CONNECTION.
            EXPECT_EQ(qm::TheSession().linkState, qm::LINK_READY) << c.name;
        }
    }
}

TEST_F(TcpLinkTest, SilentPeerTimesOutAndTheNextOpenWorks) {
    ScriptedPeer peer(host, kPort, {ReadLine(), AwaitClientClose()});
    ASSERT_EQ(qm::TcpOpen(host.c_str(), kPort), RC_OK);
    ASSERT_EQ(qm::TcpSend("r\r", 2), RC_OK);
    std::uint8_t buf[16];
    EXPECT_EQ(qm::TcpReceiveReply(buf, 12), RC_RECEIVE_TIMEOUT);
    // A TCP timeout gives up the connection, so the next open needs no TcpClose in between.
    EXPECT_EQ(qm::TheSession().linkState, qm::LINK_READY);
    EXPECT_EQ(qm::TcpOpen(host.c_str(), kPort), RC_OK);
    EXPECT_EQ(qm::TcpClose(), RC_OK);
}

TEST_F(TcpLinkTest, PeerClosingBeforeTheCrIsUnexpected) {
    // Two bytes are neither the 7 expected nor ended by CR. The end of the stream must be reported
    // as such and not waited out as a timeout.
    ScriptedPeer peer(host, kPort, {ReadLine(), SendText("A0"), CloseNow()});
    ASSERT_EQ(qm::TcpOpen(host.c_str(), kPort), RC_OK);
    ASSERT_EQ(qm::TcpSend("o\r", 2), RC_OK);
    std::uint8_t buf[16];
    EXPECT_EQ(qm::TcpReceiveReply(buf, 7), RC_RECEIVE_UNEXPECTED);
}

TEST_F(TcpLinkTest, ResetConnectionIsAReceiveFailure) {
    ScriptedPeer peer(host, kPort, {ReadLine(), ResetNow()});
    ASSERT_EQ(qm::TcpOpen(host.c_str(), kPort), RC_OK);
    ASSERT_EQ(qm::TcpSend("o\r", 2), RC_OK);
    std::uint8_t buf[16];
    const int rc = qm::TcpReceiveReply(buf, 7);
    // A reset can surface as a failed receive or as an early end of the connection; the test
    // accepts both.
    EXPECT_TRUE(rc == RC_RECEIVE_FAILED || rc == RC_RECEIVE_UNEXPECTED) << rc;
}

// The two pauses add up to 400 ms against the fixture's timeout of 300, but each single wait is
// about 200. A timer over the whole reply would fail here with RC_RECEIVE_TIMEOUT.
TEST_F(TcpLinkTest, SlowPiecesEachGetTheirOwnWait) {
    // Each piece arrives within the timeout, the whole reply does not.
    ScriptedPeer peer(host, kPort,
                      {ReadLine(), SendText("A0"), PauseMs(200), SendText("0 "), PauseMs(200),
                       SendText("01\r")});
    ASSERT_EQ(qm::TcpOpen(host.c_str(), kPort), RC_OK);
    ASSERT_EQ(qm::TcpSend("i\r", 2), RC_OK);
    std::uint8_t buf[16] = {};
    EXPECT_EQ(qm::TcpReceiveReply(buf, 7), RC_OK);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 7), "A00 01\r");
    EXPECT_EQ(qm::TcpClose(), RC_OK);
}

TEST_F(TcpLinkTest, RefusedPortOpensAndFailsAtTheSend) {
    // Nobody listens on this address and port.
    EXPECT_EQ(qm::TcpOpen(host.c_str(), 30999), RC_OK);
    // RC_OK from TcpOpen is thus no proof that anyone listens; the refusal comes out at the first
    // send.
    EXPECT_EQ(qm::TheSession().linkState, qm::LINK_TCP);
    EXPECT_EQ(qm::TcpSend("M", 1), RC_SEND_FAILED);  // and no SIGPIPE ends the test
    EXPECT_EQ(qm::TheSession().linkState, qm::LINK_READY);
}

TEST_F(TcpLinkTest, SendAfterThePeerResetFailsWithoutASignal) {
    ScriptedPeer peer(host, kPort, {ResetNow()});
    ASSERT_EQ(qm::TcpOpen(host.c_str(), kPort), RC_OK);
    int rc = RC_OK;
    // Sends made before the reset arrives can succeed, since they only fill the local send buffer.
    // Up to 50 tries with 10 ms pauses give the reset about half a second.
    for (int i = 0; i < 50 && rc == RC_OK; ++i) {  // the reset arrives after the accept
        rc = qm::TcpSend("0123456789", 10);
        if (rc == RC_OK) qm::platform::PauseMilliseconds(10);
    }
    EXPECT_EQ(rc, RC_SEND_FAILED);
}

#if !defined(_WIN32)
// (Linux only: it keeps the filling connections open through dup.)
TEST_F(TcpLinkTest, ConnectWithoutAnswerTimesOut) {
    // A full backlog makes the connection wait: fill a listener that never accepts.
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(kPort);
    inet_pton(AF_INET, host.c_str(), &sa.sin_addr);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&sa), sizeof(sa)), 0);
    ASSERT_EQ(listen(listener, 0), 0);
    std::vector<int> fillers;
    int rc = RC_OK;
    for (int i = 0; i < 8 && rc == RC_OK; ++i) {
        rc = qm::TcpOpen(host.c_str(), kPort);
        if (rc == RC_OK) {
            // The link holds one connection at a time, so it must be closed before the next open.
            // The duplicate descriptor keeps the connection itself open after TcpClose has closed
            // the library's descriptor.
            fillers.push_back(dup(qm::TheSession().socket));
            qm::TcpClose();
        }
    }
    // The loop stops at the first open that fails, which must come within 8 tries.
    EXPECT_EQ(rc, RC_CONNECT_TIMEOUT);
    for (int fd : fillers) close(fd);
    close(listener);
}
#endif

TEST_F(TcpLinkTest, WrongStateCallsChangeNothing) {
    std::uint8_t buf[8];
    int count = 0;
    EXPECT_EQ(qm::TcpSend("x", 1), RC_SEND_NO_CONNECTION);
    EXPECT_EQ(qm::TcpReceiveChunk(buf, &count), RC_RECEIVE_NO_CONNECTION);
    EXPECT_EQ(qm::TcpReceiveReply(buf, 4), RC_RECEIVE_NO_CONNECTION);
    EXPECT_EQ(qm::TcpClose(), RC_CLOSE_NO_CONNECTION);
    EXPECT_EQ(qm::UdpReceiveFrom(buf, 8, 4, nullptr), RC_UDP_NO_SOCKET);
    EXPECT_EQ(qm::UdpClose(), RC_UDP_CLOSE_NO_SOCKET);
    EXPECT_EQ(qm::TheSession().linkState, qm::LINK_READY);

    // While a connection is open, datagram and second-open calls are refused
    // and the connection survives them.
    ScriptedPeer peer(host, kPort, {ReadLine(), SendText("ok\r")});
    ASSERT_EQ(qm::TcpOpen(host.c_str(), kPort), RC_OK);
    const int socketBefore = qm::TheSession().socket;
    EXPECT_EQ(qm::TcpOpen(host.c_str(), kPort), RC_NOT_READY);
    EXPECT_EQ(qm::UdpSendTo(host.c_str(), 9, "x", 1), RC_UDP_NOT_READY);
    EXPECT_EQ(qm::UdpClose(), RC_UDP_CLOSE_NO_SOCKET);
    EXPECT_EQ(qm::TheSession().linkState, qm::LINK_TCP);
    // An unchanged descriptor alone would not prove that the connection still works, so a full
    // exchange follows.
    EXPECT_EQ(qm::TheSession().socket, socketBefore);
    EXPECT_EQ(qm::TcpSend("x\r", 2), RC_OK);
    EXPECT_EQ(qm::TcpReceiveReply(buf, 3), RC_OK);
    EXPECT_EQ(qm::TcpClose(), RC_OK);

    // Closed library: nothing opens.
    qm::LinkCleanup();
    EXPECT_EQ(qm::TcpOpen(host.c_str(), kPort), RC_NOT_READY);
    EXPECT_EQ(qm::UdpSendTo(host.c_str(), 9, "x", 1), RC_UDP_NOT_READY);
    EXPECT_EQ(qm::TheSession().linkState, qm::LINK_CLOSED);
    // TearDown expects LINK_READY, but LinkCleanup left the link in LINK_CLOSED.
    qm::LinkStartup();
}

TEST_F(TcpLinkTest, UnresolvableHostIsALookupFailure) {
    EXPECT_EQ(qm::TcpOpen("ABCDEF", kPort), RC_HOST_LOOKUP_FAILED);
}

}  // namespace
}  // namespace qmtest
