#include <cstring>

#include "link_fixture.h"

namespace qmtest {
namespace {

constexpr int kPort = 30718;

// A datagram peer: receives the query on host:kPort and answers from a
// second loopback address, so that the reported sender can be told apart.
class UdpResponder {
  public:
    UdpResponder(const std::string& host, const std::string& replyFrom) {
        listen_ = BoundUdpSocket(host, kPort);
        reply_ = BoundUdpSocket(replyFrom, 0);
    }
    ~UdpResponder() {
        CloseTestSocket(listen_);
        CloseTestSocket(reply_);
    }
    // Receives one query; returns its bytes.
    std::string Receive() {
        char buf[64];
        fromLen_ = sizeof(from_);
        const int n = static_cast<int>(
            recvfrom(listen_, buf, sizeof(buf), 0, reinterpret_cast<sockaddr*>(&from_), &fromLen_));
        return n < 0 ? std::string() : std::string(buf, static_cast<size_t>(n));
    }
    void Reply(const std::string& bytes) {
        sendto(reply_, bytes.data(), static_cast<int>(bytes.size()), 0,
               reinterpret_cast<sockaddr*>(&from_), fromLen_);
    }

  private:
    TestSocket listen_ = kNoTestSocket;
    TestSocket reply_ = kNoTestSocket;
    sockaddr_in from_{};
    socklen_t fromLen_ = sizeof(from_);
};

class UdpLinkTest : public LinkTest {
  protected:
    std::string ReplyAddress() { return LoopbackFor(host + "/reply"); }
    // Where the reply really comes from (see RunningUnderWine).
    std::string ReplySource() { return RunningUnderWine() ? "127.0.0.1" : ReplyAddress(); }
};

TEST_F(UdpLinkTest, DatagramsOfEveryLength) {
    const struct {
        const char* name;
        int length;
        int result;
        bool senderWritten;
        qm::LinkState after;
    } cases[] = {
        {"expected length", 30, RC_OK, true, qm::LINK_UDP},
        {"one byte more", 31, RC_UDP_WRONG_LENGTH, true, qm::LINK_READY},
        {"empty", 0, RC_UDP_RECEIVE_FAILED, true, qm::LINK_READY},
        // Longer than the receive area: the receive itself fails (-509), and
        // nothing of it, not even its sender, is taken; -510 is for a
        // datagram that was received whole with another length.
        {"as long as the buffer", 100, RC_UDP_WRONG_LENGTH, true, qm::LINK_READY},
        {"one byte longer than the buffer", 101, RC_UDP_RECEIVE_FAILED, false, qm::LINK_READY},
        {"longer than the buffer", 120, RC_UDP_RECEIVE_FAILED, false, qm::LINK_READY},
    };
    for (const auto& c : cases) {
        UdpResponder responder(host, ReplyAddress());
        ASSERT_EQ(qm::UdpSendTo(link, address, kPort, "\x00\x00\x00\xF6", 4), RC_OK) << c.name;
        EXPECT_EQ(responder.Receive(), std::string("\x00\x00\x00\xF6", 4)) << c.name;
        responder.Reply(std::string(static_cast<size_t>(c.length), 'x'));
        std::uint8_t buf[100];
        char sender[16] = "none";
        EXPECT_EQ(qm::UdpReceiveFrom(link, buf, 100, 30, sender), c.result) << c.name;
        EXPECT_EQ(std::string(sender), c.senderWritten ? ReplySource() : "none") << c.name;
        EXPECT_EQ(link.state, c.after) << c.name;
        EXPECT_EQ(qm::UdpClose(link), c.after == qm::LINK_UDP ? RC_OK : RC_UDP_CLOSE_NO_SOCKET)
            << c.name;
    }
}

TEST_F(UdpLinkTest, TimeoutKeepsTheSocketUntilClosed) {
    UdpResponder responder(host, ReplyAddress());
    ASSERT_EQ(qm::UdpSendTo(link, address, kPort, "q", 1), RC_OK);
    std::uint8_t buf[100];
    char sender[16];
    EXPECT_EQ(qm::UdpReceiveFrom(link, buf, 100, 30, sender), RC_UDP_TIMEOUT);
    EXPECT_EQ(link.state, qm::LINK_UDP);
    // A reply that comes late is still received on the same socket.
    responder.Receive();
    responder.Reply(std::string(30, 'y'));
    EXPECT_EQ(qm::UdpReceiveFrom(link, buf, 100, 30, sender), RC_OK);
    EXPECT_EQ(qm::UdpClose(link), RC_OK);
    EXPECT_EQ(qm::UdpClose(link), RC_UDP_CLOSE_NO_SOCKET);
}

}  // namespace
}  // namespace qmtest
