// The control socket: a UNIX stream socket on which each line is one command
// (see control_commands.h) and each reply is zero or more non-empty lines
// followed by one empty line.
//
// A client decides whether it reads its replies, so what one client can make
// the module hold is bounded: once kMaxUnsentReplies bytes of replies wait
// for it, its further commands are neither read nor run until it takes them;
// each readiness event reads at most kReadBudget bytes, so one busy client
// never holds up the others; a line longer than kMaxLine is refused and ends
// the connection.
#pragma once

#include <cstddef>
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
        : loop_(loop), module_(module), accept_backoff_(loop, [this](const std::string& text) {
              module_.log.Event("control " + text);
          }) {}
    ~ControlServer();
    ControlServer(const ControlServer&) = delete;
    ControlServer& operator=(const ControlServer&) = delete;

    static constexpr std::size_t kMaxLine = 4096;
    static constexpr std::size_t kMaxUnsentReplies = 64 * 1024;
    static constexpr std::size_t kReadBudget = 64 * 1024;

    // Creates the socket at `path`, replacing a stale socket file left there.
    bool Listen(const std::string& path, std::string* error);

  private:
    struct Client {
        int fd = -1;
        std::string input;         // received, not yet run
        std::string output;        // replies not yet sent
        bool input_ended = false;  // the client sent EOF
        bool closing = false;      // a refused line: send what waits, then close
    };

    void Accept();
    void OnEvents(int fd, std::uint32_t events);
    // Reads at most kReadBudget bytes; false when the client is gone.
    bool Read(Client& client);
    // Runs waiting lines while the replies stay below their cap, sends, and
    // decides what to wait for next; may drop the client.
    void Serve(Client& client);
    // False when the client is gone.
    bool Flush(Client& client);
    bool WantsInput(const Client& client) const;
    void Drop(int fd);

    EventLoop& loop_;
    Module& module_;
    int listen_fd_ = -1;
    std::string path_;
    std::map<int, Client> clients_;
    AcceptBackoff accept_backoff_;
};

}  // namespace devsim
