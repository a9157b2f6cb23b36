// Serves one TCP channel of a module (setup, command or pin): accepts clients,
// feeds their bytes to a protocol session per connection, and sends the
// session's answers as the channel's fault (if any) shapes them.
//
// One client must not exhaust the module: a connection whose unsent replies
// reach kMaxQueuedBytes is not read from until half of them are sent (the
// client's own sends then stall, as TCP flow control intends), and an accept that fails
// for want of descriptors pauses the channel's listening socket briefly
// instead of retrying at once.
//
// Nor may one client hold the loop: each readiness event reads at most
// kReadBudget bytes, and when the module hangs up it takes in what the client
// still sends for at most kDrainMs and kMaxDrainBytes (so that a client that
// has not read everything yet gets a clean close, not a reset) and then
// closes whatever comes.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "accept_backoff.h"
#include "channel.h"
#include "event_loop.h"
#include "module.h"

namespace devsim {

class TcpChannelServer {
  public:
    using SessionFactory = std::function<std::unique_ptr<ChannelSession>()>;

    TcpChannelServer(EventLoop& loop, Module& module, Channel channel, SessionFactory factory);
    ~TcpChannelServer();
    TcpChannelServer(const TcpChannelServer&) = delete;
    TcpChannelServer& operator=(const TcpChannelServer&) = delete;

    static constexpr std::size_t kMaxQueuedBytes = 64 * 1024;
    static constexpr std::size_t kReadBudget = 64 * 1024;
    static constexpr std::size_t kMaxDrainBytes = 64 * 1024;
    static constexpr unsigned kDrainMs = 1000;

    // Binds address:port (host byte order) and starts accepting.
    bool Listen(std::uint32_t address, std::uint16_t port, std::string* error);

  private:
    struct Connection {
        std::uint64_t id = 0;
        int fd = -1;
        std::string peer;
        std::uint64_t journal_id = 0;
        std::unique_ptr<ChannelSession> session;
        struct Queued {
            EventLoop::Clock::time_point due;
            std::string bytes;
        };
        std::string unfed;             // received, not yet given to the session
        std::deque<Queued> queue;      // pieces not yet (fully) sent
        std::size_t queued_bytes = 0;  // bytes in `queue`
        bool reading_paused = false;   // queue full: leave the client's bytes in the kernel
        bool send_blocked = false;     // the socket took no more: wait until writable
        EventLoop::Clock::time_point last_due{};
        EventLoop::Clock::time_point last_sent{};
        EndAction end_pending = EndAction::kNone;
        bool ending = false;       // an end is decided: answer nothing more
        bool peer_closed = false;  // client sent EOF; finish sending, then close
        bool draining = false;     // the module has hung up; take in the client's rest
        std::size_t drained = 0;   // bytes taken in since the hang-up
        EventLoop::TimerId flush_timer = 0;
        EventLoop::TimerId idle_timer = 0;
    };

    void Accept();
    void OnEvents(std::uint64_t id, std::uint32_t events);
    void Receive(Connection& connection);
    // Gives the received bytes to the session one at a time, so that the cap
    // on unsent replies holds after every answer: a few command bytes may ask
    // for any amount of reply (a "long" fault adds up to 600000 bytes to each).
    // False when the connection is gone or reading is paused.
    bool FeedUnfed(Connection& connection);
    void Answer(Connection& connection, const SessionOutput& output);
    void Flush(std::uint64_t id);
    void UpdateEvents(const Connection& connection);
    void ArmIdleTimer(Connection& connection);
    void Finish(std::uint64_t id, EndAction action);
    // Takes in (and records) what a client sends after the module's hang-up,
    // within the drain's bounds; closes at its end or at a bound.
    void Drain(std::uint64_t id);
    void Drop(std::uint64_t id, const std::string& why);
    Connection* Find(std::uint64_t id);

    EventLoop& loop_;
    Module& module_;
    Channel channel_;
    SessionFactory factory_;
    int listen_fd_ = -1;
    AcceptBackoff accept_backoff_;
    std::uint64_t next_id_ = 1;
    std::map<std::uint64_t, Connection> connections_;
};

// A listening or datagram socket bound to address:port, non-blocking; -1 on failure.
int OpenBoundSocket(int type, std::uint32_t address, std::uint16_t port, std::string* error);

}  // namespace devsim
