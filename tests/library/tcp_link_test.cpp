/*
 * Drives the stream functions of a link directly against scripted peers and bare listeners, and
 * checks the return code together with the state the link is left in. A link goes from LINK_READY
 * to LINK_TCP on open, carries sends and a reply, and returns to LINK_READY either through
 * TcpClose or by itself when a send or receive fails. Calls made in the wrong state must report
 * their own error code and leave the link as it was.
 */
#include <cstring>

#include "link_fixture.h"

namespace qmtest {
namespace {

// One port serves all the tests because the fixture derives a separate loopback address from each
// test's name.
constexpr int kPort = 14001;

class TcpLinkTest : public LinkTest {};

struct ReplyCase {
    const char* name;
    std::string deviceSends;
    int expected;
    int result;
    // Compared only when the result is RC_OK; a failing case leaves it empty.
    std::string bufferStart;  // the first bytes of the reply buffer afterwards
};

TEST_F(TcpLinkTest, ReplyEndsAtExpectedLengthAtCrOrFailsOnOverrun) {
    // Replies are taken in chunks of at most four bytes, and the end is judged after each chunk.
    // For "ABCDEFGH\r" with 7 expected, the first chunk gives 4 bytes and the second makes 8,
    // which is an overrun before the CR is even reached. For "AB\rCDEFGH" the first chunk "AB\rC"
    // holds the CR, so reading stops there and the C stays in the buffer.
    const ReplyCase cases[] = {
        {"N and CR end a 7-byte reply", "N\r", 7, RC_OK, "N\r"},
        {"exactly expected bytes without CR", "ABCDEFG", 7, RC_OK, "ABCDEFG"},
        {"9 bytes for 7: overrun in the second chunk", "ABCDEFGH\r", 7, RC_RECEIVE_UNEXPECTED, ""},
        {"CR in the first chunk keeps the rest of that chunk", "AB\rCDEFGH", 20, RC_OK, "AB\rC"},
        {"12 bytes for 12 end without waiting for a CR", "A00 00000A0A", 12, RC_OK, "A00 00000A0A"},
    };
    for (const ReplyCase& c : cases) {
        ScriptedPeer peer(host, kPort, {ReadLine(), SendText(c.deviceSends)});
        ASSERT_TRUE(peer.listening());
        // A reply buffer needs three bytes more than the expected length: with one byte still to
        // come, a chunk can bring four.
        std::uint8_t buf[64];
        std::memset(buf, 0, sizeof(buf));
        ASSERT_EQ(qm::TcpOpen(link, address, kPort), RC_OK) << c.name;
        ASSERT_EQ(qm::TcpSend(link, "x\r", 2), RC_OK) << c.name;
        EXPECT_EQ(qm::TcpReceiveReply(link, buf, c.expected), c.result) << c.name;
        // Only a successful receive leaves the connection open for the caller to close; after a
        // failure the link is already back in LINK_READY, where TcpClose would return
        // RC_CLOSE_NO_CONNECTION.
        if (c.result == RC_OK) {
            EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), c.bufferStart.size()),
                      c.bufferStart)
                << c.name;
            EXPECT_EQ(qm::TcpClose(link), RC_OK);
        } else {
            EXPECT_EQ(link.state, qm::LINK_READY) << c.name;
        }
    }
}

// The peer holds the connection open without answering, so the 300 ms reply wait runs out. The
// second open succeeds only if the timeout has released the link, since opening a link in LINK_TCP
// gives RC_NOT_READY.
TEST_F(TcpLinkTest, SilentPeerTimesOutAndTheNextOpenWorks) {
    ScriptedPeer peer(host, kPort, {ReadLine(), AwaitClientClose()});
    ASSERT_EQ(qm::TcpOpen(link, address, kPort), RC_OK);
    ASSERT_EQ(qm::TcpSend(link, "r\r", 2), RC_OK);
    std::uint8_t buf[16];
    EXPECT_EQ(qm::TcpReceiveReply(link, buf, 12), RC_RECEIVE_TIMEOUT);
    EXPECT_EQ(link.state, qm::LINK_READY);
    EXPECT_EQ(qm::TcpOpen(link, address, kPort), RC_OK);
    EXPECT_EQ(qm::TcpClose(link), RC_OK);
}

// "A0" neither reaches 7 bytes nor contains a CR, so the end of the stream is reported at once as
// an unexpected reply, not as a timeout.
TEST_F(TcpLinkTest, PeerClosingBeforeTheCrIsUnexpected) {
    ScriptedPeer peer(host, kPort, {ReadLine(), SendText("A0"), CloseNow()});
    ASSERT_EQ(qm::TcpOpen(link, address, kPort), RC_OK);
    ASSERT_EQ(qm::TcpSend(link, "o\r", 2), RC_OK);
    std::uint8_t buf[16];
    EXPECT_EQ(qm::TcpReceiveReply(link, buf, 7), RC_RECEIVE_UNEXPECTED);
}

TEST_F(TcpLinkTest, ResetConnectionIsAReceiveFailure) {
    ScriptedPeer peer(host, kPort, {ReadLine(), ResetNow()});
    ASSERT_EQ(qm::TcpOpen(link, address, kPort), RC_OK);
    ASSERT_EQ(qm::TcpSend(link, "o\r", 2), RC_OK);
    std::uint8_t buf[16];
    // Either code is accepted, so a caller cannot count on telling a reset from an early close.
    const int rc = qm::TcpReceiveReply(link, buf, 7);
    EXPECT_TRUE(rc == RC_RECEIVE_FAILED || rc == RC_RECEIVE_UNEXPECTED) << rc;
}

// The two pauses add up to 400 ms, more than the 300 ms timeout, yet each is only 200 ms. A single
// deadline for the whole reply would fail here; the wait has to start afresh for each arrival.
TEST_F(TcpLinkTest, SlowPiecesEachGetTheirOwnWait) {
    // Each piece arrives within the timeout, the whole reply does not.
    ScriptedPeer peer(
        host, kPort,
        {ReadLine(), SendText("A0"), PauseMs(200), SendText("0 "), PauseMs(200), SendText("01\r")});
    ASSERT_EQ(qm::TcpOpen(link, address, kPort), RC_OK);
    ASSERT_EQ(qm::TcpSend(link, "i\r", 2), RC_OK);
    std::uint8_t buf[16] = {};
    EXPECT_EQ(qm::TcpReceiveReply(link, buf, 7), RC_OK);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 7), "A00 01\r");
    EXPECT_EQ(qm::TcpClose(link), RC_OK);
}

// RC_OK from TcpOpen does not prove that anyone is listening: a refusal is held back until the
// first send, which reports it and closes the link.
TEST_F(TcpLinkTest, RefusedPortOpensAndFailsAtTheSend) {
    // Nobody listens on this address and port.
    EXPECT_EQ(qm::TcpOpen(link, address, 30999), RC_OK);
    EXPECT_EQ(link.state, qm::LINK_TCP);
    EXPECT_EQ(qm::TcpSend(link, "M", 1), RC_SEND_FAILED);  // and no SIGPIPE ends the test
    EXPECT_EQ(link.state, qm::LINK_READY);
}

TEST_F(TcpLinkTest, SendAfterThePeerResetFailsWithoutASignal) {
    ScriptedPeer peer(host, kPort, {ResetNow()});
    ASSERT_EQ(qm::TcpOpen(link, address, kPort), RC_OK);
    int rc = RC_OK;
    // Sends may still succeed until the reset has arrived, so the loop retries for up to about
    // half a second and stops at the first failure. No TcpClose follows, because the failed send
    // must itself return the link to the LINK_READY that TearDown checks.
    for (int i = 0; i < 50 && rc == RC_OK; ++i) {  // the reset arrives after the accept
        rc = qm::TcpSend(link, "0123456789", 10);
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
        rc = qm::TcpOpen(link, address, kPort);
        if (rc == RC_OK) {
            // The duplicate descriptor keeps the connection occupying the backlog after TcpClose
            // has freed the link for the next attempt. Without it the queue might never fill and
            // no open would time out.
            fillers.push_back(dup(link.socket.fd));
            qm::TcpClose(link);
        }
    }
    EXPECT_EQ(rc, RC_CONNECT_TIMEOUT);
    for (int fd : fillers) close(fd);
    close(listener);
}
#endif

TEST_F(TcpLinkTest, OpenAndSendGivesTheResultsOfOpenThenSend) {
    // Up at once: sent without the connection wait (the arrival tests count
    // the waits); still connecting or refused: the wait and the send follow.
    {
        ScriptedPeer peer(host, kPort, {ReadLine(), SendText("A00 01\r")});
        ASSERT_EQ(qm::TcpOpenAndSend(link, address, kPort, "i\r", 2), RC_OK);
        EXPECT_EQ(link.state, qm::LINK_TCP);
        std::uint8_t buf[16] = {};
        EXPECT_EQ(qm::TcpReceiveReply(link, buf, 7), RC_OK);
        EXPECT_EQ(qm::TcpClose(link), RC_OK);
        ASSERT_TRUE(peer.WaitFinished(1));
        EXPECT_EQ(peer.received(), "i\r");
    }
    {
        // A length of 0 opens the connection and sends nothing, whatever the data pointer holds.
        // The script therefore has no read step, which would wait for a request that never comes.
        ScriptedPeer peer(host, kPort, {SendText("A00 01\r")});
        ASSERT_EQ(qm::TcpOpenAndSend(link, address, kPort, "never sent", 0), RC_OK);
        std::uint8_t buf[16] = {};
        EXPECT_EQ(qm::TcpReceiveReply(link, buf, 7), RC_OK);
        EXPECT_EQ(qm::TcpClose(link), RC_OK);
        ASSERT_TRUE(peer.WaitFinished(1));
        EXPECT_EQ(peer.received(), "");
    }
    // Refused: opened, then the send fails, as TcpOpen and TcpSend report it.
    EXPECT_EQ(qm::TcpOpenAndSend(link, address, 30999, "i\r", 2), RC_SEND_FAILED);
    // The combined call leaves no half-way state: TcpOpen alone would have stayed in LINK_TCP
    // after the refusal.
    EXPECT_EQ(link.state, qm::LINK_READY);
    qm::Link closed(false);
    EXPECT_EQ(qm::TcpOpenAndSend(closed, address, kPort, "i\r", 2), RC_NOT_READY);
    EXPECT_EQ(closed.state, qm::LINK_CLOSED);
}

TEST_F(TcpLinkTest, OpenAndSendStillWaitsForAConnectionInProgress) {
    // A full backlog keeps the connection in progress: the send cannot go
    // through, and the connection wait runs out as TcpOpen's would.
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
        // A send that cannot go through yet must not count as a failed one: the result has to be
        // RC_CONNECT_TIMEOUT, while a refused connection gives RC_SEND_FAILED.
        rc = qm::TcpOpenAndSend(link, address, kPort, "i\r", 2);
        if (rc == RC_OK) {
            fillers.push_back(dup(static_cast<int>(Native(link.socket))));
            qm::TcpClose(link);
        }
    }
    EXPECT_EQ(rc, RC_CONNECT_TIMEOUT);
    EXPECT_EQ(link.state, qm::LINK_READY);
    for (int fd : fillers) close(fd);
    close(listener);
}

TEST_F(TcpLinkTest, WrongStateCallsChangeNothing) {
    std::uint8_t buf[8];
    int count = 0;
    // On an idle link each operation has its own code for the missing connection or socket, so
    // callers can tell which step was out of order.
    EXPECT_EQ(qm::TcpSend(link, "x", 1), RC_SEND_NO_CONNECTION);
    EXPECT_EQ(qm::TcpReceiveChunk(link, buf, &count), RC_RECEIVE_NO_CONNECTION);
    EXPECT_EQ(qm::TcpReceiveReply(link, buf, 4), RC_RECEIVE_NO_CONNECTION);
    EXPECT_EQ(qm::TcpClose(link), RC_CLOSE_NO_CONNECTION);
    EXPECT_EQ(qm::UdpReceiveFrom(link, buf, 8, 4, nullptr), RC_UDP_NO_SOCKET);
    EXPECT_EQ(qm::UdpClose(link), RC_UDP_CLOSE_NO_SOCKET);
    EXPECT_EQ(link.state, qm::LINK_READY);

    // While a connection is open, datagram and second-open calls are refused
    // and the connection survives them.
    ScriptedPeer peer(host, kPort, {ReadLine(), SendText("ok\r")});
    ASSERT_EQ(qm::TcpOpen(link, address, kPort), RC_OK);
    // The state alone would not show a socket that had been replaced, so its native number is
    // compared as well; the exchange that follows proves that the connection still carries data.
    const std::uintptr_t socketBefore = Native(link.socket);
    EXPECT_EQ(qm::TcpOpen(link, address, kPort), RC_NOT_READY);
    EXPECT_EQ(qm::UdpSendTo(link, address, 9, "x", 1), RC_UDP_NOT_READY);
    EXPECT_EQ(qm::UdpClose(link), RC_UDP_CLOSE_NO_SOCKET);
    EXPECT_EQ(link.state, qm::LINK_TCP);
    EXPECT_EQ(Native(link.socket), socketBefore);
    EXPECT_EQ(qm::TcpSend(link, "x\r", 2), RC_OK);
    EXPECT_EQ(qm::TcpReceiveReply(link, buf, 3), RC_OK);
    EXPECT_EQ(qm::TcpClose(link), RC_OK);

    // The link of a call made while the library is not open: nothing opens.
    qm::Link closed(false);
    EXPECT_EQ(qm::TcpOpen(closed, address, kPort), RC_NOT_READY);
    EXPECT_EQ(qm::UdpSendTo(closed, address, 9, "x", 1), RC_UDP_NOT_READY);
    EXPECT_EQ(closed.state, qm::LINK_CLOSED);
}

}  // namespace
}  // namespace qmtest
