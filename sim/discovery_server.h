// Answers discovery queries on UDP 30718, back to the query's source address
// and port.
#pragma once

#include <cstdint>
#include <string>

#include "event_loop.h"
#include "module.h"

namespace devsim {

class DiscoveryServer {
  public:
    DiscoveryServer(EventLoop& loop, Module& module) : loop_(loop), module_(module) {}
    ~DiscoveryServer();
    DiscoveryServer(const DiscoveryServer&) = delete;
    DiscoveryServer& operator=(const DiscoveryServer&) = delete;

    bool Listen(std::uint32_t address, std::uint16_t port, std::string* error);

  private:
    void Receive();

    EventLoop& loop_;
    Module& module_;
    int fd_ = -1;
};

}  // namespace devsim
