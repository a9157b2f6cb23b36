// The Modbus TCP face: one thread serves every connection with epoll (no
// thread per connection), reading the modules' latest states and handing
// writes to the core's command path; the answers of writes come back from
// the module workers through a queue and an eventfd, so that neither a slow
// client nor a module ever holds up anybody else.
//
// The protocol is our own small parser (request_handler.cpp, fuzzed) rather
// than libmodbus 3.1.6's server: that server dispatches no unit ids, does
// not guard its mapping between threads, and answers each request before it
// reads the next, while a write here is answered only once the module has
// confirmed it and the requests pipelined behind it wait for that answer.
#pragma once

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "core/config.h"
#include "core/core_view.h"
#include "core/face_counts.h"
#include "modbus/register_map.h"

namespace qmgw::modbus {

class ModbusServer;

class ModbusFace : public FaceCountSource {
  public:
    // `backend` must outlive the face.
    explicit ModbusFace(CoreView& backend);
    ~ModbusFace() override;
    ModbusFace(const ModbusFace&) = delete;
    ModbusFace& operator=(const ModbusFace&) = delete;

    // Binds the listen address and starts serving; false with `error` when
    // the address cannot be bound.
    bool Start(const ModbusConfig& config, std::string& error);
    // The modules or the section changed: served from now on (a new listen
    // address is bound anew; connections already open stay).
    void Reload(const ModbusConfig& config);
    // Closes every connection; answers still on their way are dropped.
    void Stop();
    // The port it listens on (0 when stopped).
    int Port() const;
    bool Running() const { return server_ != nullptr; }

    std::string FaceName() const override { return "modbus"; }
    std::vector<std::pair<std::string, std::uint64_t>> Counts() const override;

  private:
    CoreView& backend_;
    FaceCountArray counts_{};  // kept across restarts of the server
    std::unique_ptr<ModbusServer> server_;
};

}  // namespace qmgw::modbus
