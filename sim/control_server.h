// The control socket: a UNIX stream socket on which each line is one command
// (see control_commands.h) and each reply is zero or more non-empty lines
// followed by one empty line.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "accept_backoff.h"
#include "event_loop.h"
#include "module.h"

namespace devsim {

class ControlServer {
 public:
  ControlServer(EventLoop& loop, Module& module)
      : loop_(loop),
        module_(module),
        accept_backoff_(loop, [this](const std::string& text) { module_.log.Event("control " + text); }) {}
  ~ControlServer();
  ControlServer(const ControlServer&) = delete;
  ControlServer& operator=(const ControlServer&) = delete;

  // Creates the socket at `path`, replacing a stale socket file left there.
  bool Listen(const std::string& path, std::string* error);

 private:
  struct Client {
    int fd = -1;
    std::string input;
    std::string output;
  };

  void Accept();
  void OnEvents(int fd, std::uint32_t events);
  void Flush(Client& client);
  void Drop(int fd);

  EventLoop& loop_;
  Module& module_;
  int listen_fd_ = -1;
  std::string path_;
  std::map<int, Client> clients_;
  AcceptBackoff accept_backoff_;
};

}  // namespace devsim
