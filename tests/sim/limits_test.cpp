// One client must not exhaust the simulator: what it keeps of a connection's
// bytes and of its unsent replies is bounded, and running out of descriptors
// pauses accepting instead of spinning. Every flood here is bounded in bytes
// and in time, and stays on the program's loopback address.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <dirent.h>
#include <algorithm>
#include <chrono>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "net_client.h"
#include "sim_fixture.h"

namespace simtest {
namespace {

class Limits : public SimTest {};

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif

// Documented bounds (docs/simulator.md).
constexpr std::size_t kRecordedPerConnection = 16 * 1024;
constexpr std::size_t kRecordedPerChannel = 1024 * 1024;

// A field of /proc/PID/status in kB, e.g. "VmRSS".
long StatusKiB(pid_t pid, const std::string& field) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
    }
    throw std::runtime_error(field + " not in /proc/" + std::to_string(pid) + "/status");
}

// User plus system CPU time of a process.
std::chrono::milliseconds CpuTime(pid_t pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    long ticks = 0;
    for (int index = 3; index <= 15 && fields >> field; ++index) {
        if (index >= 14) ticks += std::stol(field);  // utime, stime
    }
    return std::chrono::milliseconds(ticks * 1000 / sysconf(_SC_CLK_TCK));
}

int OpenDescriptors(pid_t pid) {
    DIR* folder = opendir(("/proc/" + std::to_string(pid) + "/fd").c_str());
    if (!folder) throw std::runtime_error("cannot list the simulator's descriptors");
    int count = 0;
    while (dirent* entry = readdir(folder)) count += entry->d_name[0] != '.';
    closedir(folder);
    return count;
}

// Sets one resource limit of another process for the life of this object.
class LimitOf {
  public:
    LimitOf(pid_t pid, __rlimit_resource resource, rlim_t soft) : pid_(pid), resource_(resource) {
        if (prlimit(pid_, resource_, nullptr, &saved_) != 0)
            throw std::runtime_error("prlimit read");
        rlimit lowered{soft, saved_.rlim_max};
        if (prlimit(pid_, resource_, &lowered, nullptr) != 0)
            throw std::runtime_error("prlimit set");
    }
    ~LimitOf() { prlimit(pid_, resource_, &saved_, nullptr); }
    LimitOf(const LimitOf&) = delete;
    LimitOf& operator=(const LimitOf&) = delete;

  private:
    pid_t pid_;
    __rlimit_resource resource_;
    rlimit saved_{};
};

bool IsVersionReply(const std::string& bytes) {
    return bytes.size() == 25 && bytes.rfind("A00 ", 0) == 0;
}

TEST_F(Limits, RecordOfOneConnectionKeepsItsStartAndCountsTheRest) {
    TcpClient client(ip(), kCommandPort);
    const std::string garbage(64 * 1024, 'x');  // no CR: rejected every 65 bytes
    const int chunks = 16;                      // 1 MiB in all
    std::string replies;
    for (int i = 0; i < chunks; ++i) {
        ASSERT_TRUE(client.Send(garbage)) << "chunk " << i;
        replies += client.ReadSome(64 * 1024, 0);
    }
    ASSERT_TRUE(client.Send("\rv\r"));
    // The version reply comes last: everything before it has been taken in.
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    while (!(replies.size() >= 25 && IsVersionReply(replies.substr(replies.size() - 25))) &&
           Clock::now() < deadline) {
        replies += client.ReadSome(64 * 1024, 200);
    }
    ASSERT_TRUE(replies.size() >= 25 && IsVersionReply(replies.substr(replies.size() - 25)));

    const std::size_t sent = chunks * garbage.size() + 3;
    auto lines = control().Lines("get requests command");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], qmsim::HexOf(std::string(kRecordedPerConnection, 'x')) + " +" +
                            std::to_string(sent - kRecordedPerConnection));
}

TEST_F(Limits, RecordOfAChannelKeepsItsNewestConnectionsWithinOneMiB) {
    // 80 connections of 16 KiB each: 1.25 MiB in all, more than a channel keeps.
    const std::string garbage(kRecordedPerConnection, 'x');
    const int connections = 80;
    for (int i = 0; i < connections; ++i) {
        TcpClient client(ip(), kCommandPort);
        ASSERT_TRUE(client.Send(garbage)) << "connection " << i;
        // Done sending; the module hangs up once it has read everything.
        shutdown(client.fd(), SHUT_WR);
        ASSERT_EQ(EndingName(client.ReadToEnd(5000).ending), EndingName(Ending::kClosed))
            << "connection " << i;
    }
    const auto lines = control().Lines("get requests command");
    EXPECT_EQ(control().Get("connections command"), std::to_string(connections));
    EXPECT_EQ(lines.size(), kRecordedPerChannel / kRecordedPerConnection) << "connections kept";
    const std::string full = qmsim::HexOf(garbage);
    EXPECT_TRUE(std::all_of(lines.begin(), lines.end(), [&](const std::string& line) {
        return line == full;
    })) << "a connection kept is not recorded in full";
}

// A client socket with small buffers, so that little of a flood can wait in
// the kernel: what the simulator takes in shows in its own record.
int SmallBufferedConnection(const std::string& ip, std::uint16_t port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int size = 16 * 1024;
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
    sockaddr_in peer = Endpoint(ip, port);
    if (connect(fd, reinterpret_cast<sockaddr*>(&peer), sizeof peer) != 0) {
        close(fd);
        throw std::runtime_error(std::string("connect: ") + std::strerror(errno));
    }
    return fd;
}

// Bytes the simulator has taken in on the first command connection of its
// record: the kept bytes plus the " +N" it did not keep.
std::size_t ReceivedOnFirstCommandConnection(qmsim::SimControl& control) {
    const auto lines = control.Lines("get requests command");
    if (lines.empty()) return 0;  // not accepted yet
    const std::string& line = lines[0];
    const std::size_t blank = line.find(' ');
    const std::size_t kept =
        line == "-" ? 0 : (blank == std::string::npos ? line.size() : blank) / 2;
    return kept + (blank == std::string::npos ? 0 : std::stoul(line.substr(blank + 2)));
}

TEST_F(Limits, UnreadRepliesStopTheReadingInsteadOfFillingMemory) {
    const pid_t pid = sim().pid();
    const long resident_before = StatusKiB(pid, "VmRSS");
    // As on a host with little memory: without a bound the simulator would die
    // of this flood. (The sanitizer's shadow memory rules out such a limit.)
    std::optional<LimitOf> memory;
    if (!kAddressSanitizer) {
        memory.emplace(pid, RLIMIT_AS,
                       static_cast<rlim_t>(StatusKiB(pid, "VmSize") + 64 * 1024) * 1024);
    }
    // A client that sends commands and never reads a reply; each 2-byte
    // command asks for a reply of 20025 bytes. Unbounded, 16 KiB of commands
    // would queue 160 MB.
    control().Call("fault command long 20000");
    const int flood = SmallBufferedConnection(ip(), kCommandPort);
    std::string commands;
    for (int i = 0; i < 8 * 1024; ++i) commands += "v\r";
    std::size_t sent = 0;
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (sent < commands.size() && Clock::now() < deadline) {
        const ssize_t n = send(flood, commands.data() + sent, commands.size() - sent,
                               MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
        } else if (n < 0 && errno != EAGAIN) {
            close(flood);
            FAIL() << "the simulator dropped the connection after " << sent
                   << " bytes: " << std::strerror(errno);
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    // What the simulator has taken in, once that stops changing.
    std::size_t received = 0;
    for (int i = 0; i < 50 && received == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        received = ReceivedOnFirstCommandConnection(control());
    }
    for (int i = 0; i < 50; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        const std::size_t now = ReceivedOnFirstCommandConnection(control());
        if (now == received) break;
        received = now;
    }
    // The kernel takes a few MB of replies; then at most 64 KiB wait in the
    // simulator and one read of commands is held back: a few hundred commands.
    EXPECT_LT(received, 12u * 1024)
        << "bytes of commands taken in although no reply was read (" << sent << " sent)";
    // (The sanitizer keeps freed memory in quarantine, so there resident memory
    // says little; the bytes taken in above are the measure.)
    if (!kAddressSanitizer) {
        const long grown = StatusKiB(pid, "VmRSS") - resident_before;
        EXPECT_LT(grown, 16 * 1024)
            << "kB more resident memory after " << sent << " bytes of commands";
    }

    // Another client is served meanwhile, and the flood's replies still come.
    control().Call("fault command clear");
    EXPECT_TRUE(IsVersionReply(Exchange(ip(), kCommandPort, "v\r", 25).bytes));
    char head[4];
    EXPECT_EQ(recv(flood, head, sizeof head, MSG_WAITALL), 4);
    EXPECT_EQ(std::string(head, sizeof head), "A00 ");
    close(flood);
}

// A raw client of the control socket, non-blocking, with a small send buffer
// so that what the simulator takes in shows in what this client could send.
int ControlConnection(const std::string& path) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int size = 16 * 1024;
    setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), std::min(path.size(), sizeof address.sun_path - 1));
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        throw std::runtime_error(std::string("connect control socket: ") + std::strerror(errno));
    }
    return fd;
}

// Everything a control connection sends until it ends, or until timeout_ms.
Received ReadControlToEnd(int fd, int timeout_ms) {
    Received received;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        pollfd readable{fd, POLLIN, 0};
        if (poll(&readable, 1, MillisLeft(deadline)) != 1) return received;
        char buffer[4096];
        const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) {
            received.ending = n == 0 ? Ending::kClosed : Ending::kReset;
            return received;
        }
        received.bytes.append(buffer, static_cast<std::size_t>(n));
    }
}

TEST_F(Limits, ControlClientThatNeverReadsIsNoLongerReadInsteadOfFillingMemory) {
    const pid_t pid = sim().pid();
    std::optional<LimitOf> memory;
    if (!kAddressSanitizer) {
        memory.emplace(pid, RLIMIT_AS,
                       static_cast<rlim_t>(StatusKiB(pid, "VmSize") + 64 * 1024) * 1024);
    }
    // Each 10-byte command asks for a reply of some 400 bytes. Unbounded, the
    // 2 MiB this client may send would queue about 80 MB of replies.
    const int flood = ControlConnection(sim().control_path());
    std::string commands;
    for (int i = 0; i < 6554; ++i) commands += "get state\n";  // 64 KiB
    const std::size_t most = 2 * 1024 * 1024;
    std::size_t sent = 0;
    auto last_progress = Clock::now();
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (sent < most && Clock::now() < deadline &&
           Clock::now() - last_progress < std::chrono::seconds(1)) {
        const std::size_t offset = sent % commands.size();
        const ssize_t n = send(flood, commands.data() + offset, commands.size() - offset,
                               MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
            last_progress = Clock::now();
        } else if (n < 0 && errno != EAGAIN) {
            close(flood);
            FAIL() << "the simulator dropped the control connection after " << sent
                   << " bytes: " << std::strerror(errno);
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    // The kernel holds a few hundred kB each way; the simulator 64 KiB of
    // replies and one read of commands.
    EXPECT_LT(sent, 512u * 1024) << "bytes of commands taken although no reply was read";

    // Another control client is served meanwhile, and so are the channels.
    EXPECT_EQ(control().Call("ping"), "pong");
    EXPECT_TRUE(IsVersionReply(Exchange(ip(), kCommandPort, "v\r", 25).bytes));

    // The flood's replies still come, whole and in order, once it reads.
    shutdown(flood, SHUT_WR);
    const Received replies = ReadControlToEnd(flood, 20000);
    close(flood);
    EXPECT_EQ(EndingName(replies.ending), EndingName(Ending::kClosed));
    const std::string one = control().Call("get state") + "\n\n";
    ASSERT_FALSE(replies.bytes.empty());
    EXPECT_EQ(replies.bytes.size() % one.size(), 0u);
    EXPECT_EQ(replies.bytes.size() / one.size(), sent / 10)
        << "replies for the complete lines sent";
    EXPECT_EQ(replies.bytes.substr(0, one.size()), one);
}

TEST_F(Limits, ControlLineLongerThanTheLimitIsRefusedAlsoWhenItArrivesWhole) {
    const int client = ControlConnection(sim().control_path());
    // One send, so the simulator reads the whole line at once.
    const std::string line = "set do 1" + std::string(5000, ' ') + "\n";
    ASSERT_EQ(send(client, line.data(), line.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(line.size()));
    const Received reply = ReadControlToEnd(client, 5000);
    close(client);
    EXPECT_EQ(reply.bytes.rfind("error: ", 0), 0u) << reply.bytes;
    EXPECT_EQ(EndingName(reply.ending), EndingName(Ending::kClosed));
    EXPECT_EQ(control().Get("do"), "0") << "the refused line was run";
}

// Sends `first`, then keeps sending filler as fast as the connection takes it
// and never reads, until the connection fails or `most` has passed; returns
// how long the connection lasted.
// Stops a process for the life of this object.
class Paused {
  public:
    explicit Paused(pid_t pid) : pid_(pid) { kill(pid_, SIGSTOP); }
    ~Paused() { kill(pid_, SIGCONT); }
    Paused(const Paused&) = delete;
    Paused& operator=(const Paused&) = delete;

  private:
    pid_t pid_;
};

std::chrono::milliseconds SendUntilClosed(const std::string& ip, std::uint16_t port,
                                          const std::string& first,
                                          std::chrono::milliseconds most) {
    const auto start = Clock::now();
    TcpClient client(ip, port);
    // Blocking sends with large buffers: as fast as the module takes them.
    fcntl(client.fd(), F_SETFL, fcntl(client.fd(), F_GETFL) & ~O_NONBLOCK);
    const int size = 4 * 1024 * 1024;
    setsockopt(client.fd(), SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
    const timeval tick{0, 100 * 1000};
    setsockopt(client.fd(), SOL_SOCKET, SO_SNDTIMEO, &tick, sizeof tick);
    const std::string filler(256 * 1024, '\xEE');
    // The first request comes with filler, so that bytes wait at the hang-up.
    bool open = client.Send(first + filler);
    while (open && Clock::now() - start < most) {
        open = send(client.fd(), filler.data(), filler.size(), MSG_NOSIGNAL) > 0 || errno == EAGAIN;
    }
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
}

TEST_F(Limits, AfterItsHangUpTheModuleTakesABoundedRestAndHoldsUpNobody) {
    // The module hangs up at the first command; the client sends on, as fast
    // as the connection takes it.
    control().Call("fault command close");
    std::chrono::milliseconds lasted{};
    std::thread flood;
    {
        // Megabytes wait in the kernel when the module reads the command.
        Paused paused(sim().pid());
        flood = std::thread(
            [&] { lasted = SendUntilClosed(ip(), kCommandPort, "v\r", std::chrono::seconds(4)); });
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const auto asked = Clock::now();
    const std::string read_request("\x13\0\0\0\0\0\0\0\0", 9);
    const Received pins = Exchange(ip(), kPinPort, read_request, 5, 3000);
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - asked);
    flood.join();
    EXPECT_EQ(pins.bytes.size(), 5u);
    EXPECT_LT(waited.count(), 500) << "ms for another client's reply while one client kept sending";
    // After the hang-up: at most 1 s and 64 KiB (beyond one read), then the close.
    EXPECT_LT(lasted.count(), 2500)
        << "ms that the module kept taking the client's bytes after hanging up";
    EXPECT_LE(ReceivedOnFirstCommandConnection(control()), 2u + 4096 + 64 * 1024)
        << "bytes taken in after the hang-up";
}

TEST_F(Limits, AcceptPausesWhileDescriptorsAreExhausted) {
    const pid_t pid = sim().pid();
    std::vector<std::unique_ptr<TcpClient>> clients;
    {
        // Room for two more connections; the other six wait in the listen backlog.
        LimitOf descriptors(pid, RLIMIT_NOFILE, static_cast<rlim_t>(OpenDescriptors(pid) + 2));
        for (int i = 0; i < 8; ++i)
            clients.push_back(std::make_unique<TcpClient>(ip(), kCommandPort));
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        const auto cpu_before = CpuTime(pid);
        std::this_thread::sleep_for(std::chrono::seconds(1));
        const auto used = CpuTime(pid) - cpu_before;
        EXPECT_LT(used.count(), 100) << "ms of CPU in one second while no descriptor was free";
    }
    // With descriptors back, the waiting clients are taken and served.
    for (auto& client : clients) ASSERT_TRUE(client->Send("v\r"));
    for (std::size_t i = 0; i < clients.size(); ++i) {
        EXPECT_TRUE(IsVersionReply(clients[i]->Read(25, 5000).bytes)) << "client " << i;
    }
}

}  // namespace
}  // namespace simtest
