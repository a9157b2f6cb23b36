// How a stream reply is read as it arrives: with one wait and one receive per
// arrival, cut into the same four-byte chunks as a reader that takes at most
// four bytes per receive, so that every result and every byte of the reply
// buffer stay what that reader gives.
//
// This program counts the library's waits and receives: it defines poll() and
// recv() itself, counts the calls made on the test's own thread and passes
// them on to the C library. The peer thread paces its pieces by that count:
// it sends a piece only after the library has received the one before, so
// that each piece is one arrival whatever the machine's load.
#include <dlfcn.h>
#include <poll.h>

#include <condition_variable>
#include <cstring>
#include <mutex>

#include "link_fixture.h"

namespace {

std::mutex countMutex;
std::condition_variable received;
std::thread::id countedThread;
int receives = 0;
int waits = 0;

bool Counted() { return std::this_thread::get_id() == countedThread; }

}  // namespace

extern "C" ssize_t recv(int fd, void* buf, size_t len, int flags) {
    using Real = ssize_t (*)(int, void*, size_t, int);
    static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "recv"));
    const ssize_t n = real(fd, buf, len, flags);
    if (Counted()) {
        std::lock_guard<std::mutex> lock(countMutex);
        ++receives;
        received.notify_all();
    }
    return n;
}

extern "C" int poll(pollfd* fds, nfds_t n, int timeout) {
    using Real = int (*)(pollfd*, nfds_t, int);
    static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "poll"));
    if (Counted()) {
        std::lock_guard<std::mutex> lock(countMutex);
        ++waits;
    }
    return real(fds, n, timeout);
}

namespace qmtest {
namespace {

constexpr int kPort = 14001;
constexpr std::size_t kBuffer = 96;  // room for the longest case, expected 80 + 3
constexpr char kUntouched = '#';

// Counts from zero, on the calling thread only.
void ResetCounts() {
    std::lock_guard<std::mutex> lock(countMutex);
    countedThread = std::this_thread::get_id();
    receives = 0;
    waits = 0;
}

// The device end of one connection: sends piece k only once the library has
// made k receives, so that each piece is an arrival of its own; stops when
// the reply has been read.
class PacedSender {
  public:
    PacedSender(int fd, std::vector<std::string> pieces)
        : fd_(fd), pieces_(std::move(pieces)), thread_([this] { Run(); }) {}
    ~PacedSender() {
        {
            std::lock_guard<std::mutex> lock(countMutex);
            done_ = true;
        }
        received.notify_all();
        thread_.join();
    }

  private:
    void Run() {
        for (std::size_t k = 0; k < pieces_.size(); ++k) {
            std::unique_lock<std::mutex> lock(countMutex);
            // Bounded: a library that stops reading ends the test's wait.
            received.wait_for(lock, std::chrono::seconds(2),
                              [&] { return done_ || receives >= static_cast<int>(k); });
            if (done_) return;
            lock.unlock();
            send(fd_, pieces_[k].data(), pieces_[k].size(), MSG_NOSIGNAL);
        }
    }

    int fd_;
    std::vector<std::string> pieces_;
    bool done_ = false;  // guarded by countMutex
    std::thread thread_;
};

// A listener on the test's address; the library connects, the test accepts.
int Listen(const std::string& host) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(kPort);
    inet_pton(AF_INET, host.c_str(), &sa.sin_addr);
    if (bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof(sa)) != 0 || listen(fd, 4) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

struct ArrivalCase {
    const char* name;
    std::vector<std::string> pieces;  // each one arrives on its own
    int expected;
    int result;
    std::string buffer;  // the reply buffer's first bytes afterwards; the rest stays untouched
    int receivesUsed;    // one per arrival that the reply took
};

class ReplyArrivalsTest : public LinkTest {};

TEST_F(ReplyArrivalsTest, OneReceivePerArrivalAndTheChunkRuleKept) {
    const std::string whole = "A00 0123045607890FFF\r";
    const ArrivalCase cases[] = {
        {"whole reply in one segment", {whole}, 21, RC_OK, whole, 1},
        {"drips in pieces of five",
         {"A00 0", "12304", "56078", "90FFF", "\r"},
         21,
         RC_OK,
         whole,
         5},
        {"drips byte by byte", {"A", "0", "0", " ", "0", "1", "\r"}, 7, RC_OK, "A00 01\r", 7},
        {"more than expected in one segment",
         {whole + "XY"},
         21,
         RC_RECEIVE_UNEXPECTED,
         whole + "XY",
         1},
        {"CR and the overrun in one chunk",
         {"A00 01\rX"},
         7,
         RC_RECEIVE_UNEXPECTED,
         "A00 01\rX",
         1},
        {"CR piece followed by extra bytes",
         {"A00 V1\rXYZW-more-bytes"},
         25,
         RC_OK,
         "A00 V1\rX",
         1},
        {"CR piece after a short arrival", {"A00 V", "1\rXY", "Z"}, 25, RC_OK, "A00 V1\rXY", 2},
        {"exactly expected without a CR", {"A00 0102", "0304"}, 12, RC_OK, "A00 01020304", 2},
        {"more than the arrival room",
         {std::string(70, 'A') + "\r"},
         80,
         RC_OK,
         std::string(70, 'A') + "\r",
         2},
    };
    const int listener = Listen(host);
    ASSERT_GE(listener, 0);
    for (const ArrivalCase& c : cases) {
        ASSERT_EQ(qm::TcpOpen(link, address, kPort), RC_OK) << c.name;
        const int device = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        ASSERT_GE(device, 0) << c.name;

        std::uint8_t buf[kBuffer];
        std::memset(buf, kUntouched, sizeof(buf));
        ResetCounts();
        int result = 0;
        {
            PacedSender sender(device, c.pieces);
            result = qm::TcpReceiveReply(link, buf, c.expected);
        }
        EXPECT_EQ(result, c.result) << c.name;
        const std::string after(reinterpret_cast<char*>(buf), sizeof(buf));
        EXPECT_EQ(after, c.buffer + std::string(sizeof(buf) - c.buffer.size(), kUntouched))
            << c.name;
        {
            std::lock_guard<std::mutex> lock(countMutex);
            EXPECT_EQ(receives, c.receivesUsed) << c.name;
            EXPECT_EQ(waits, receives) << c.name << ": one wait per receive";
            countedThread = std::thread::id();
        }
        if (result == RC_OK) {
            EXPECT_EQ(qm::TcpClose(link), RC_OK) << c.name;
        } else {
            EXPECT_EQ(link.state, qm::LINK_READY) << c.name;
        }
        close(device);
    }
    close(listener);
}

TEST_F(ReplyArrivalsTest, CommandExchangeSkipsTheConnectWaitWhenTheSendGoesThrough) {
    // On loopback the connection is normally up as soon as it has started, so
    // the request goes out at once and the only wait is for the reply. The
    // connection wait remains for a connection that is still being made (the
    // link tests cover its results), so a few exchanges may still have it.
    ScriptedPeer peer(host, kPort, {ReadLine(), SendText("A00 01\r")});
    ASSERT_TRUE(peer.listening());
    constexpr int kExchanges = 10;
    int withoutConnectWait = 0;
    for (int i = 0; i < kExchanges; ++i) {
        ResetCounts();
        ASSERT_EQ(Qm_IO_Get_Di(host.c_str()), 1);
        std::lock_guard<std::mutex> lock(countMutex);
        EXPECT_EQ(receives, 1);
        EXPECT_GE(waits, 1);
        if (waits == 1) ++withoutConnectWait;
        countedThread = std::thread::id();
    }
    EXPECT_GE(withoutConnectWait, 1) << "every exchange waited for its connection";
    ASSERT_TRUE(peer.WaitFinished(kExchanges));
    std::string requests;
    for (int i = 0; i < kExchanges; ++i) requests += "i\r";
    EXPECT_EQ(peer.received(), requests);
}

}  // namespace
}  // namespace qmtest
