// control_client.h - talk to a running qm-devsim through its control socket.
//
// qm-devsim (started with --control PATH) takes one text command per line and
// answers with zero or more non-empty lines followed by one empty line. A
// failed command answers a single line starting with "error: ". This header
// wraps that exchange for qm-simctl and the tests; it needs only POSIX and
// the C++17 library.
//
//   qmsim::SimControl sim("/run/qm-netbench/qm1234-demo/qm1234-demo-m1.ctl");
//   sim.Set("ai.sample_count", "10");           // "set ai.sample_count 10"
//   sim.Fault("command", "silent only=c");      // "fault command silent only=c"
//   EXPECT_EQ(sim.Get("do"), "1");              // "get do"
//   auto sent = sim.Lines("get requests command");   // hex of each connection
//   EXPECT_EQ(sent.at(0), qmsim::HexOf("o01\r"));
//
// Values: device settings are decimal numbers; channel sums ("ai") and output
// codes ("da") are the hex digits that travel on the wire. Send "help" for the
// whole command list, or see docs/simulator.md.
//
// Errors (socket failures, timeouts, "error:" replies) throw qmsim::ControlError,
// which a GoogleTest test reports as a failure with the message.
#pragma once

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace qmsim {

class ControlError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Upper-case hex of bytes, the form in which "get requests" reports them:
// HexOf("r\r") == "720D".
inline std::string HexOf(std::string_view bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string hex;
    for (unsigned char b : bytes) {
        hex += digits[b >> 4];
        hex += digits[b & 0x0F];
    }
    return hex;
}

class SimControl {
  public:
    // Connects to the control socket at `path`. The simulator creates the socket
    // once it is ready, so this retries for up to `wait_ms` while it starts.
    // `reply_timeout_ms` bounds the wait for each reply.
    explicit SimControl(std::string path, int wait_ms = 5000, int reply_timeout_ms = 5000)
        : path_(std::move(path)), reply_timeout_ms_(reply_timeout_ms) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
        for (;;) {
            fd_ = TryConnect(path_);
            if (fd_ >= 0) return;
            if (std::chrono::steady_clock::now() >= deadline) {
                throw ControlError("cannot connect to simulator control socket " + path_ + ": " +
                                   std::strerror(errno));
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    ~SimControl() {
        if (fd_ >= 0) close(fd_);
    }
    SimControl(const SimControl&) = delete;
    SimControl& operator=(const SimControl&) = delete;
    SimControl(SimControl&& other) noexcept
        : path_(std::move(other.path_)),
          reply_timeout_ms_(other.reply_timeout_ms_),
          fd_(std::exchange(other.fd_, -1)),
          pending_(std::move(other.pending_)) {}

    // Sends one command line; returns the reply's lines joined by '\n' (no
    // trailing newline), "error: ..." replies included. Throws only when the
    // socket fails or the reply does not come in time.
    std::string Send(const std::string& line) {
        if (line.find('\n') != std::string::npos)
            throw ControlError("one command per call: " + line);
        WriteAll(line + "\n");
        return ReadReply(line);
    }

    // Like Send, but an "error: ..." reply throws ControlError.
    std::string Call(const std::string& line) {
        std::string reply = Send(line);
        if (reply.rfind("error:", 0) == 0)
            throw ControlError("simulator refused \"" + line + "\": " + reply);
        return reply;
    }

    // The reply of Call split into lines; an empty reply gives no lines.
    std::vector<std::string> Lines(const std::string& line) {
        std::vector<std::string> lines;
        std::string reply = Call(line);
        std::size_t start = 0;
        while (!reply.empty() && start <= reply.size()) {
            std::size_t end = reply.find('\n', start);
            if (end == std::string::npos) end = reply.size();
            lines.push_back(reply.substr(start, end - start));
            start = end + 1;
        }
        return lines;
    }

    std::string Get(const std::string& key) { return Call("get " + key); }
    void Set(const std::string& key, const std::string& value) { Call("set " + key + " " + value); }
    // "fault CHANNEL KIND [ARG] [only=..] [times=N]", e.g. Fault("pin", "badheader"),
    // Fault("setup", "break-s0"), Fault("command", "delay 6000 only=c").
    void Fault(const std::string& channel, const std::string& fault) {
        Call("fault " + channel + " " + fault);
    }
    void ClearFaults() { Call("fault clear"); }
    // Forgets received requests, connection counts and setup records.
    void ResetLog() { Call("reset-log"); }
    // ResetLog, ClearFaults and every device value back to its default.
    void Reset() { Call("reset"); }

  private:
    static int TryConnect(const std::string& path) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (path.size() >= sizeof address.sun_path) {
            errno = ENAMETOOLONG;
            return -1;
        }
        std::memcpy(address.sun_path, path.c_str(), path.size());
        int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return -1;
        if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            const int saved = errno;
            close(fd);
            errno = saved;
            return -1;
        }
        return fd;
    }

    void WriteAll(const std::string& data) {
        std::size_t done = 0;
        while (done < data.size()) {
            ssize_t sent = send(fd_, data.data() + done, data.size() - done, MSG_NOSIGNAL);
            if (sent < 0 && errno == EINTR) continue;
            if (sent <= 0)
                throw ControlError("simulator control socket " + path_ + ": " +
                                   std::strerror(errno));
            done += static_cast<std::size_t>(sent);
        }
    }

    // Reads up to the empty line that ends a reply.
    std::string ReadReply(const std::string& line) {
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(reply_timeout_ms_);
        for (;;) {
            if (pending_.rfind("\n", 0) == 0) {  // a reply without lines
                pending_.erase(0, 1);
                return "";
            }
            std::size_t end = pending_.find("\n\n");
            if (end != std::string::npos) {
                std::string reply = pending_.substr(0, end);
                pending_.erase(0, end + 2);
                return reply;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd readable{fd_, POLLIN, 0};
            if (left.count() <= 0 || poll(&readable, 1, static_cast<int>(left.count())) == 0) {
                throw ControlError("no reply from simulator to \"" + line + "\"");
            }
            char buffer[4096];
            ssize_t count = recv(fd_, buffer, sizeof buffer, 0);
            if (count < 0 && errno == EINTR) continue;
            if (count <= 0)
                throw ControlError("simulator control socket closed during \"" + line + "\"");
            pending_.append(buffer, static_cast<std::size_t>(count));
        }
    }

    std::string path_;
    int reply_timeout_ms_;
    int fd_ = -1;
    std::string pending_;
};

}  // namespace qmsim
