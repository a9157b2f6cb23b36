// A small scripted TCP peer on a loopback address for link and device tests.
// It accepts connections one after another and plays the same script on each:
// read request bytes, send reply pieces, pause, close or reset. It records
// every byte it received and counts connections.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "test_sockets.h"

namespace qmtest {

// A distinct loopback address per test name, so that tests can run in
// parallel processes on the same fixed ports.
inline std::string LoopbackFor(const std::string& name) {
    std::uint32_t h = 2166136261u;
    for (unsigned char c : name) h = (h ^ c) * 16777619u;
    return "127." + std::to_string(16 + h % 230) + "." + std::to_string((h >> 8) % 256) + "." +
           std::to_string(1 + (h >> 16) % 254);
}

struct Step {
    enum Kind { ReadUntilCr, ReadBytes, Send, Pause, Close, Reset, WaitForClose } kind;
    std::string bytes;  // Send: what to send
    int amount = 0;     // ReadBytes: count; Pause: milliseconds
};

inline Step ReadLine() { return {Step::ReadUntilCr, {}, 0}; }
inline Step ReadN(int n) { return {Step::ReadBytes, {}, n}; }
inline Step SendText(std::string s) { return {Step::Send, std::move(s), 0}; }
inline Step PauseMs(int ms) { return {Step::Pause, {}, ms}; }
inline Step CloseNow() { return {Step::Close, {}, 0}; }
inline Step ResetNow() { return {Step::Reset, {}, 0}; }
inline Step AwaitClientClose() { return {Step::WaitForClose, {}, 0}; }

class ScriptedPeer {
  public:
    ScriptedPeer(const std::string& address, int port, std::vector<Step> script)
        : ScriptedPeer(address, port, std::vector<std::vector<Step>>{std::move(script)}) {}
    // One script per connection, in order; the last one serves any further.
    ScriptedPeer(const std::string& address, int port, std::vector<std::vector<Step>> scripts)
        : scripts_(std::move(scripts)) {
        listener_ = socket(AF_INET, SOCK_STREAM | kCloseOnExec, 0);
#if !defined(_WIN32)
        // (On Windows the option would let a second listener share the port.)
        const int on = 1;
        setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
#endif
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(static_cast<std::uint16_t>(port));
        inet_pton(AF_INET, address.c_str(), &sa.sin_addr);
        ok_ = bind(listener_, reinterpret_cast<sockaddr*>(&sa), sizeof(sa)) == 0 &&
              listen(listener_, 8) == 0;
        thread_ = std::thread([this] { Serve(); });
    }
    ~ScriptedPeer() {
        stop_ = true;
        thread_.join();
        CloseTestSocket(listener_);
    }
    ScriptedPeer(const ScriptedPeer&) = delete;
    ScriptedPeer& operator=(const ScriptedPeer&) = delete;

    bool listening() const { return ok_; }
    // Waits (at most 5 s) until n connections have been played to their end,
    // so that everything the client sent has been read.
    bool WaitFinished(int n) {
        for (int i = 0; i < 500 && finished_ < n; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return finished_ >= n;
    }
    int connections() const { return connections_; }
    // Everything received on all connections so far, in order.
    std::string received() {
        std::lock_guard<std::mutex> lock(mutex_);
        return received_;
    }
    // The bytes of each connection separately.
    std::vector<std::string> requests() {
        std::lock_guard<std::mutex> lock(mutex_);
        return perConnection_;
    }

  private:
    bool Readable(TestSocket fd, int ms) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (!stop_) {
            if (PollTestSocket(fd, POLLIN, 20) > 0) return true;
            if (std::chrono::steady_clock::now() > end) return false;
        }
        return false;
    }
    // Reads one byte; false at end of stream or after 10 s without data.
    bool ReadByte(TestSocket fd, char* c) {
        if (!Readable(fd, 10000)) return false;
        if (recv(fd, c, 1, 0) != 1) return false;
        std::lock_guard<std::mutex> lock(mutex_);
        received_ += *c;
        perConnection_.back() += *c;
        return true;
    }
    void Serve() {
        while (!stop_) {
            if (!Readable(listener_, 50)) continue;
            const TestSocket fd = AcceptTestSocket(listener_);
            if (fd == kNoTestSocket) continue;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                perConnection_.emplace_back();
            }
            const size_t index = static_cast<size_t>(connections_++);
            Play(fd, scripts_[index < scripts_.size() ? index : scripts_.size() - 1]);
        }
    }
    void Play(TestSocket fd, const std::vector<Step>& script) {
        bool open = true;
        for (const Step& step : script) {
            if (!open || stop_) break;
            char c = 0;
            switch (step.kind) {
                case Step::ReadUntilCr:
                    while (ReadByte(fd, &c) && c != '\r') {
                    }
                    break;
                case Step::ReadBytes:
                    for (int i = 0; i < step.amount && ReadByte(fd, &c); ++i) {
                    }
                    break;
                case Step::Send:
                    send(fd, step.bytes.data(), static_cast<int>(step.bytes.size()), kNoSignal);
                    break;
                case Step::Pause:
                    std::this_thread::sleep_for(std::chrono::milliseconds(step.amount));
                    break;
                case Step::Close:
                    CloseTestSocket(fd);
                    open = false;
                    break;
                case Step::Reset: {
                    linger l{1, 0};
                    setsockopt(fd, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&l),
                               sizeof(l));
                    CloseTestSocket(fd);
                    open = false;
                    break;
                }
                case Step::WaitForClose:
                    while (ReadByte(fd, &c)) {
                    }
                    break;
            }
        }
        if (open) {
            // Keep reading until the client closes, so it never sees a reset.
            char c;
            while (ReadByte(fd, &c)) {
            }
            CloseTestSocket(fd);
        }
        ++finished_;
    }

    std::vector<std::vector<Step>> scripts_;
    TestSocket listener_ = kNoTestSocket;
    bool ok_ = false;
    std::atomic<bool> stop_{false};
    std::atomic<int> connections_{0};
    std::atomic<int> finished_{0};
    std::mutex mutex_;
    std::string received_;
    std::vector<std::string> perConnection_;
    std::thread thread_;
};

}  // namespace qmtest
