// Fuzzed bytes fed to the link layer's receive operations from a fake peer:
// one end of a socket pair is put into a link as its open connection
// (LINK_TCP) or datagram socket (LINK_UDP), the fuzz bytes are written into
// the other end, and the receive operations run against them with a reply
// timeout of 0. Each outcome is compared with a model of the reply rules
// written here, and the link must be left as the rules say.
//
// Input: byte 0 picks stream or datagram. Stream: byte 1 gives the expected
// length, byte 2 whether the peer closes after its bytes, the rest is what the
// peer sends. Datagram: each datagram is one length byte and its bytes.
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <vector>

#include "fuzz_support.h"
#include "link/link.h"

namespace {

constexpr std::size_t kMostStreamBytes = 200;
constexpr int kDatagramArea = 100;
constexpr int kDatagramExpected = 30;

struct ReplyOutcome {
    int result;
    int total;  // bytes that went into the buffer
};

// Chunks of up to four bytes (all bytes are waiting, so every chunk but the
// last one sent has four); a chunk that reaches exactly `expected` ends the reply, one that runs
// past it is an overrun, a CR anywhere in a chunk ends it.
ReplyOutcome ModelReply(const std::string& sent, bool peerCloses, int expected) {
    int total = 0;
    for (;;) {
        const int left = static_cast<int>(sent.size()) - total;
        if (left == 0) return {peerCloses ? RC_RECEIVE_UNEXPECTED : RC_RECEIVE_TIMEOUT, total};
        const int chunk = left < qm::CHUNK_SIZE ? left : qm::CHUNK_SIZE;
        const bool cr = sent.find('\r', static_cast<std::size_t>(total)) <
                        static_cast<std::size_t>(total + chunk);
        total += chunk;
        if (total == expected) return {RC_OK, total};
        if (total > expected) return {RC_RECEIVE_UNEXPECTED, total};
        if (cr) return {RC_OK, total};
    }
}

void ExpectReleased(const qm::Link& link, const char* what) {
    QMFUZZ_CHECK(link.state == qm::LINK_READY && !qm::platform::IsOpen(link.socket),
                 "%s: state %d socket %d", what, link.state, link.socket.fd);
}

void FuzzStream(qmfuzz::Input& input) {
    const int expected = 1 + input.Byte() % 60;
    const bool peerCloses = (input.Byte() & 1) != 0;
    const std::string sent = input.Bytes(kMostStreamBytes);

    int pair[2];
    QMFUZZ_CHECK(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) == 0, "socketpair");
    QMFUZZ_CHECK(write(pair[1], sent.data(), sent.size()) == static_cast<ssize_t>(sent.size()),
                 "write %zu", sent.size());
    if (peerCloses) shutdown(pair[1], SHUT_WR);

    qm::Link link(true, 0);
    link.socket.fd = pair[0];
    link.state = qm::LINK_TCP;

    // Exactly the room the callers must give: expected + 3 bytes.
    const std::size_t room = static_cast<std::size_t>(expected) + 3;
    std::unique_ptr<std::uint8_t[]> buf(new std::uint8_t[room]);
    std::memset(buf.get(), 0, room);
    const int result = qm::TcpReceiveReply(link, buf.get(), expected);
    const ReplyOutcome model = ModelReply(sent, peerCloses, expected);

    QMFUZZ_CHECK(result == model.result, "expected %d, %zu bytes sent, close %d: result %d not %d",
                 expected, sent.size(), peerCloses, result, model.result);
    // Whatever the library reads ahead, the buffer holds the chunks up to the
    // one that ended the reply and nothing after them.
    for (std::size_t i = static_cast<std::size_t>(model.total); i < room; ++i) {
        QMFUZZ_CHECK(buf[i] == 0, "byte %zu after the reply's last chunk was written", i);
    }
    if (result == RC_OK) {
        QMFUZZ_CHECK(
            std::memcmp(buf.get(), sent.data(), static_cast<std::size_t>(model.total)) == 0,
            "reply bytes differ from what was sent");
        QMFUZZ_CHECK(link.state == qm::LINK_TCP, "state %d after a complete reply", link.state);
        QMFUZZ_CHECK(qm::TcpClose(link) == RC_OK, "close after a complete reply");
    }
    ExpectReleased(link, "stream");
    QMFUZZ_CHECK(qm::TcpClose(link) == RC_CLOSE_NO_CONNECTION, "second close");
    close(pair[1]);
}

void FuzzDatagrams(qmfuzz::Input& input) {
    int pair[2];
    QMFUZZ_CHECK(socketpair(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0, pair) == 0, "socketpair");
    std::vector<std::size_t> lengths;
    while (!input.empty() && lengths.size() < 8) {
        const std::string datagram = input.Bytes(input.Byte() % 128);
        QMFUZZ_CHECK(send(pair[1], datagram.data(), datagram.size(), 0) ==
                         static_cast<ssize_t>(datagram.size()),
                     "send %zu", datagram.size());
        lengths.push_back(datagram.size());
    }

    qm::Link link(true, 0);
    link.socket.fd = pair[0];
    link.state = qm::LINK_UDP;
    std::uint8_t buf[kDatagramArea];
    for (std::size_t length : lengths) {
        char sender[16];
        std::memset(sender, 'x', sizeof(sender));
        const int result = qm::UdpReceiveFrom(link, buf, sizeof(buf), kDatagramExpected, sender);
        int want = RC_OK;
        if (length == 0 || length > sizeof(buf))
            want = RC_UDP_RECEIVE_FAILED;
        else if (length != kDatagramExpected)
            want = RC_UDP_WRONG_LENGTH;
        QMFUZZ_CHECK(result == want, "datagram of %zu: result %d not %d", length, result, want);
        // The sender of a datagram that did not fit is not taken.
        QMFUZZ_CHECK(
            (std::memchr(sender, '\0', sizeof(sender)) != nullptr) == (length <= sizeof(buf)),
            "sender text of a datagram of %zu", length);
        if (result != RC_OK) {
            ExpectReleased(link, "datagram");
            QMFUZZ_CHECK(qm::UdpClose(link) == RC_UDP_CLOSE_NO_SOCKET, "close after a failure");
            close(pair[1]);
            return;
        }
        QMFUZZ_CHECK(link.state == qm::LINK_UDP, "state %d after a good datagram", link.state);
    }
    char sender[16];
    QMFUZZ_CHECK(
        qm::UdpReceiveFrom(link, buf, sizeof(buf), kDatagramExpected, sender) == RC_UDP_TIMEOUT,
        "no datagram left must time out");
    QMFUZZ_CHECK(link.state == qm::LINK_UDP, "a timeout keeps the socket");
    QMFUZZ_CHECK(qm::UdpClose(link) == RC_OK, "close after the timeout");
    ExpectReleased(link, "datagram close");
    close(pair[1]);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    qmfuzz::Input input(data, size);
    if (input.Byte() & 1) {
        FuzzDatagrams(input);
    } else {
        FuzzStream(input);
    }
    return 0;
}
