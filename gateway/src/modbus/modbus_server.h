// The serving thread of the Modbus face (see modbus_face.h): the listening
// socket, the connections, and the answers of writes coming back.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/config.h"
#include "core/core_view.h"
#include "modbus/log_every_second.h"
#include "modbus/register_space.h"
#include "modbus/request_handler.h"
#include "modbus/session.h"

namespace qmgw::modbus {

// Answers of writes, handed in on the workers' threads; owns the eventfd
// that wakes the serving thread. Shared with every pending answer, so that
// a late answer after the face stopped lands here and nowhere else.
class AnswerQueue {
  public:
    struct Item {
        std::uint64_t connection;
        std::uint64_t place;
        std::size_t index;
        CommandAnswer answer;
    };
    AnswerQueue();
    ~AnswerQueue();
    AnswerQueue(const AnswerQueue&) = delete;
    AnswerQueue& operator=(const AnswerQueue&) = delete;
    int Fd() const { return fd_; }
    void Push(Item item);
    void Wake();
    std::vector<Item> Take();

  private:
    int fd_;
    std::mutex mutex_;
    std::vector<Item> items_;
};

class ModbusServer : public StateSource {
  public:
    // `counts` (the face's) must outlive the server.
    ModbusServer(CoreView& backend, FaceCountArray& counts);
    ~ModbusServer() override;

    bool Start(const ModbusConfig& config, std::string& error);
    void Reload(const ModbusConfig& config);
    void Stop();
    // The port it listens on (the kernel's choice for port 0).
    int Port() const;

    bool Latest(const std::string& module, ModuleState& state) const override {
        return backend_.Latest(module, state);
    }
    std::array<std::uint64_t, kFaceCounts> FaceCounts() const override;

  private:
    using Clock = std::chrono::steady_clock;
    struct WriteJob {
        PendingWrite write;
        std::vector<CommandAnswer> answers;
        std::size_t remaining = 0;
    };
    struct Connection {
        int fd = -1;
        std::uint64_t id = 0;
        std::string peer;
        Session session;
        Clock::time_point lastRequest;
        Clock::time_point partialSince;
        bool partial = false;
        std::uint32_t events = 0;  // registered with epoll
        std::map<std::uint64_t, WriteJob> jobs;
    };

    int Bind(const ModbusConfig& config, std::string& error);
    void Run();
    void Accept();
    void Serve(Connection& connection);
    // Handles the complete frames received; false when the connection broke the protocol.
    bool Handle(Connection& connection);
    bool Flush(Connection& connection);
    void Watch(Connection& connection);
    void Close(std::uint64_t id, const char* why);
    void TakeAnswers();
    void TakeReload();
    void Sweep(Clock::time_point now);

    CoreView& backend_;
    std::shared_ptr<AnswerQueue> answers_;
    int epoll_ = -1;
    int listen_ = -1;
    std::thread thread_;
    std::atomic<bool> stopping_{false};
    std::mutex reloadMutex_;
    std::optional<ModbusConfig> reload_;
    ModbusConfig config_;
    std::unique_ptr<RegisterSpace> space_;
    std::map<std::uint64_t, Connection> connections_;
    std::uint64_t nextId_ = 2;  // 0: the listening socket, 1: the wake-up
    FaceCountArray& counts_;
    LogEverySecond refusedLog_, brokenLog_;
};

}  // namespace qmgw::modbus
