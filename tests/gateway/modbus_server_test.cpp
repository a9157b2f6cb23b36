// The Modbus server on loopback with a scripted core: pipelined requests
// answered in order behind a write that waits for its module, frames in
// pieces, the frame timeout, the connection limit, the allow list, broken
// headers, and a client that never reads — none of which holds up another
// client.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "modbus/frame.h"
#include "modbus/modbus_face.h"
#include "modbus_fake_backend.h"

namespace qmgw::modbus {
namespace {

using Bytes = std::vector<std::uint8_t>;
using namespace std::chrono_literals;

// Owns one TCP connection to the loopback server, and going out of scope is how a test hangs up.
// The constructor only records whether connect succeeded, so a test that depends on it has to ask
// Connected().
class Client {
  public:
    explicit Client(int port) : fd_(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~Client() { close(fd_); }
    bool Connected() const { return connected_; }
    // MSG_NOSIGNAL turns a write to a connection the server already closed into a failed assertion
    // instead of a SIGPIPE that ends the test program. The assertion leaves only this method, and
    // the calling test goes on.
    void Send(const Bytes& bytes) const {
        ASSERT_EQ(send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(bytes.size()));
    }
    // Up to `size` bytes within `wait`; fewer when the server closed or was silent.
    Bytes Receive(std::size_t size, std::chrono::milliseconds wait = 2000ms) const {
        Bytes got;
        // The deadline is fixed once, so an answer arriving in many pieces still gets `wait` in
        // total, not per piece.
        const auto end = std::chrono::steady_clock::now() + wait;
        while (got.size() < size) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                end - std::chrono::steady_clock::now());
            pollfd p{fd_, POLLIN, 0};
            if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
            std::uint8_t buffer[512];
            // Never takes more than was asked for, so the bytes of a following answer stay in the
            // socket for the next Receive.
            const ssize_t n = recv(fd_, buffer, std::min(sizeof buffer, size - got.size()), 0);
            if (n <= 0) break;
            got.insert(got.end(), buffer, buffer + n);
        }
        return got;
    }
    // True when the server closes the connection within `wait`.
    bool Closed(std::chrono::milliseconds wait) const {
        // A timeout means still open. Readable means end of stream, an error or data, and only
        // recv tells them apart. Data counts as open but loses one byte here, so collect
        // outstanding answers first.
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(wait.count())) <= 0) return false;
        std::uint8_t byte;
        return recv(fd_, &byte, 1, MSG_DONTWAIT) <= 0;
    }
    int Fd() const { return fd_; }

  private:
    int fd_;
    bool connected_ = false;
};

// Builds a 12-byte request for unit 1: a 7-byte header, the function code, then address and count,
// high byte first. Only the low byte of `count` is sent, so it must stay below 256. The answer
// takes 9 bytes plus 2 per register, hence the 11 that the tests expect for one.
Bytes ReadRequest(std::uint16_t transaction, std::uint16_t address = 0, std::uint16_t count = 1) {
    return AnswerFrame(transaction, 1,
                       {0x04, static_cast<std::uint8_t>(address >> 8),
                        static_cast<std::uint8_t>(address), 0, static_cast<std::uint8_t>(count)});
}

class ModbusServing : public ::testing::Test {
  protected:
    // Leaves the server stopped, so that a test can still change `config` or `backend` before it
    // calls Start().
    void SetUp() override {
        ModuleConfig module{"m", "10.77.0.11", "", {}};
        module.polls = {PollConfig{ReadingKind::AnalogInputs, 1000, {}, {}},
                        PollConfig{ReadingKind::DigitalOutput, 1000, {}, {}}};
        backend.modules = {module};
        ModuleState state;
        state.status = ModuleStatus::Online;
        ReadingState& ai = state.readings[static_cast<std::size_t>(ReadingKind::AnalogInputs)];
        ai.valid = true;
        ai.count = 8;
        ai.values = {11, 12, 13, 14, 15, 16, 17, 18};
        state.readings[static_cast<std::size_t>(ReadingKind::DigitalOutput)] = {true, 1, {0}, {}};
        backend.states["m"] = state;
        // Port 0 lets the system pick a free port, which Start() then reads back from the face.
        config.listenPort = 0;
        config.allow = {Ipv4Network{0x7F000001, 32}};
        config.writable = true;
        config.units = {{"m", 1}};
    }
    void Start() {
        std::string error;
        ASSERT_TRUE(face.Start(config, error)) << error;
        port = face.Port();
    }
    std::uint64_t Count(const char* name) const {
        for (const auto& count : face.Counts())
            if (count.first == name) return count.second;
        // An unknown name gives the largest value, so a missing counter can't pass for one that is
        // still zero.
        return ~0ull;
    }

    // Must stay declared before `face`, which is built from it and, as members are destroyed in
    // reverse order, goes first.
    testing::FakeBackend backend;
    ModbusConfig config;
    ModbusFace face{backend};
    int port = 0;
};

TEST_F(ModbusServing, PipelinedRequestsAreAnsweredInOrderBehindAWrite) {
    backend.holdAnswers = true;
    Start();
    Client client(port);
    ASSERT_TRUE(client.Connected());
    Bytes both = AnswerFrame(7, 1, {0x05, 0, 0, 0xFF, 0x00});  // do on: waits for the module
    const Bytes read = ReadRequest(8);
    both.insert(both.end(), read.begin(), read.end());
    client.Send(both);
    EXPECT_TRUE(client.Receive(1, 300ms).empty());  // the read waits behind the write
    // The command is submitted on another thread, so this polls for up to a second (100 times 10
    // ms) before asserting.
    for (int i = 0; i < 100 && backend.Submitted().empty(); ++i) std::this_thread::sleep_for(10ms);
    ASSERT_EQ(backend.Submitted().size(), 1u);
    EXPECT_EQ(backend.Submitted()[0].command, "do/set");
    EXPECT_EQ(backend.Submitted()[0].payload, "1");
    // Compares the start only, since the client's port after the colon differs from run to run.
    EXPECT_EQ(backend.Submitted()[0].origin.rfind("modbus 127.0.0.1:", 0), 0u);
    backend.Release();  // on this thread, as a worker would
    const Bytes answers = client.Receive(12 + 11);
    ASSERT_EQ(answers.size(), 23u);
    EXPECT_EQ(Bytes(answers.begin(), answers.begin() + 12),
              AnswerFrame(7, 1, {0x05, 0, 0, 0xFF, 0x00}));
    // The two data bytes 0, 11 are the first analog input set in SetUp.
    EXPECT_EQ(Bytes(answers.begin() + 12, answers.end()), AnswerFrame(8, 1, {0x04, 2, 0, 11}));
}

TEST_F(ModbusServing, AFrameInPiecesIsAnsweredAndAHalfFrameClosedAfterTwoSeconds) {
    Start();
    Client slow(port);
    for (std::uint8_t byte : ReadRequest(9)) {
        slow.Send({byte});
        std::this_thread::sleep_for(5ms);
    }
    EXPECT_EQ(slow.Receive(11), AnswerFrame(9, 1, {0x04, 2, 0, 11}));
    Client half(port);
    // The length field announces 6 bytes but only the unit follows, so 5 are missing. The two
    // waits below put the close between about 1.5 and 3.5 seconds.
    half.Send({0, 1, 0, 0, 0, 6, 1});
    EXPECT_FALSE(half.Closed(1500ms));
    EXPECT_TRUE(half.Closed(2000ms));
}

TEST_F(ModbusServing, AConnectionWithoutRequestsIsClosedAfterTheIdleTimeout) {
    config.idleTimeoutSeconds = 1;
    Start();
    Client idle(port), busy(port);
    EXPECT_FALSE(idle.Closed(500ms));
    for (int i = 0; i < 8; ++i) {  // 1.6 s of requests every 200 ms keep it open
        busy.Send(ReadRequest(static_cast<std::uint16_t>(i)));
        ASSERT_EQ(busy.Receive(11).size(), 11u);
        std::this_thread::sleep_for(200ms);
    }
    EXPECT_TRUE(idle.Closed(1000ms));
    busy.Send(ReadRequest(99));
    EXPECT_EQ(busy.Receive(11).size(), 11u);
}

TEST_F(ModbusServing, BrokenHeadersCloseTheConnectionAndNobodyElses) {
    Start();
    Client other(port);
    // Closed() waits one second, less than the two seconds a half frame is given, so the close
    // must come from the header itself and not from the frame timeout.
    for (const Bytes& broken : {Bytes{0, 1, 0, 1, 0, 6, 1, 4, 0, 0, 0, 1},  // protocol id 1
                                Bytes{0, 1, 0, 0, 0, 0},                    // length 0
                                Bytes{0, 1, 0, 0, 0xFF, 0xFF, 1}}) {        // length 65535
        Client client(port);
        client.Send(broken);
        EXPECT_TRUE(client.Closed(1000ms));
        other.Send(ReadRequest(3));
        EXPECT_EQ(other.Receive(11).size(), 11u);
    }
}

TEST_F(ModbusServing, ConnectionsBeyondTheLimitAndOutsideTheAllowListAreClosedAtOnce) {
    config.maxConnections = 2;
    Start();
    Client a(port), b(port);
    // An answer to each proves that both connections are being served and fill the limit before
    // the extra ones arrive.
    a.Send(ReadRequest(1));
    b.Send(ReadRequest(2));
    ASSERT_EQ(a.Receive(11).size(), 11u);
    ASSERT_EQ(b.Receive(11).size(), 11u);
    for (int i = 0; i < 50; ++i) {  // bounded: 50 attempts
        Client extra(port);
        EXPECT_TRUE(extra.Closed(1000ms));
    }
    EXPECT_EQ(Count("refused_clients"), 50u);
    a.Send(ReadRequest(4));
    EXPECT_EQ(a.Receive(11).size(), 11u);
    face.Stop();

    config.allow = {Ipv4Network{0x0A000000, 8}};
    config.maxConnections = 16;
    Start();
    Client outsider(port);
    EXPECT_TRUE(outsider.Closed(1000ms));
}

TEST_F(ModbusServing, AClientThatNeverReadsHoldsNobodyElse) {
    Start();
    Client greedy(port);
    int small = 4096;
    // A small receive buffer makes unread answers back up to the server sooner. Each answer here
    // has 9 + 16 = 25 bytes, so 2000 of them come to 50,000.
    setsockopt(greedy.Fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    Bytes many;
    for (int i = 0; i < 2000; ++i) {
        const Bytes one = ReadRequest(static_cast<std::uint16_t>(i), 0, 8);
        many.insert(many.end(), one.begin(), one.end());
    }
    // Sent without reading a single answer (bounded: 2000 requests).
    const ssize_t sent = send(greedy.Fd(), many.data(), many.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    // The non-blocking send may accept only part of the 24,000 bytes, so any progress is enough.
    EXPECT_GT(sent, 0);
    Client polite(port);
    for (int i = 0; i < 20; ++i) {
        const auto start = std::chrono::steady_clock::now();
        polite.Send(ReadRequest(static_cast<std::uint16_t>(i)));
        ASSERT_EQ(polite.Receive(11).size(), 11u);
        EXPECT_LT(std::chrono::steady_clock::now() - start, 1000ms);  // never behind the greedy one
    }
    EXPECT_GE(Count("requests"), 20u);
}

}  // namespace
}  // namespace qmgw::modbus
