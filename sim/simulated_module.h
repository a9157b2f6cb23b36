// One simulated module with everything it serves: its four channels, the ARP
// method's watch when it owns an interface, and its control socket. Several
// of them can share one event loop (and so one process), each in a network
// namespace of its own.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "command_protocol.h"
#include "control_server.h"
#include "discovery_server.h"
#include "event_loop.h"
#include "exchange_log.h"
#include "interface_address.h"
#include "module.h"
#include "port_one_watch.h"
#include "tcp_server.h"

namespace devsim {

struct ModuleSettings {
    std::string netns;  // empty: the process's own namespace
    MacAddress mac{};
    std::uint32_t bind_address = 0;  // host byte order, 0 for any
    std::string interface_name;      // empty: the module never changes its address
    std::string control_path;        // empty: no control socket
    std::string log_path;            // empty: standard error
    std::string firmware;            // empty: the built-in text
    bool quiet = false;
};

class SimulatedModule {
  public:
    // Sets the module up on `loop`: its sockets are made in its namespace. On
    // failure returns nullptr and says why in `error`.
    static std::unique_ptr<SimulatedModule> Start(EventLoop& loop, const ModuleSettings& settings,
                                                  std::string* error);
    ~SimulatedModule();
    SimulatedModule(const SimulatedModule&) = delete;
    SimulatedModule& operator=(const SimulatedModule&) = delete;

    // The "ready" line of the log.
    void ReportReady();
    void ReportStopped() { log_.Event("stopped"); }

  private:
    SimulatedModule(EventLoop& loop, const ModuleSettings& settings, std::FILE* log_file);
    bool Open(std::string* error);
    bool TakeAddress(std::uint32_t address, const std::string& reason);
    std::string CurrentAddress() const;

    EventLoop& loop_;
    ModuleSettings settings_;
    std::FILE* log_file_;
    ExchangeLog log_;
    Module module_;
    std::unique_ptr<InterfaceAddress> interface_;
    std::unique_ptr<DiscoveryServer> discovery_;
    std::unique_ptr<TcpChannelServer> setup_, command_, pin_;
    std::unique_ptr<PortOneWatch> watch_;
    std::unique_ptr<ControlServer> control_;
};

}  // namespace devsim
