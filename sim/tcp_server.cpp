#include "tcp_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstring>

#include "text_codec.h"

namespace devsim {
namespace {

constexpr unsigned kIdleTimeoutMs = 60000;    // a forgotten client costs at most this
constexpr std::size_t kMaxConnections = 256;  // per channel

std::string PeerText(const sockaddr_in& peer) {
    return FormatIpv4(ntohl(peer.sin_addr.s_addr)) + ":" + std::to_string(ntohs(peer.sin_port));
}

}  // namespace

int OpenBoundSocket(int type, std::uint32_t address, std::uint16_t port, std::string* error) {
    int fd = socket(AF_INET, type | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        *error = std::string("socket: ") + std::strerror(errno);
        return -1;
    }
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(port);
    local.sin_addr.s_addr = htonl(address);
    if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        (type == SOCK_STREAM && listen(fd, 64) != 0)) {
        *error = "bind " + FormatIpv4(address) + ":" + std::to_string(port) + ": " +
                 std::strerror(errno);
        close(fd);
        return -1;
    }
    return fd;
}

TcpChannelServer::TcpChannelServer(EventLoop& loop, Module& module, Channel channel,
                                   SessionFactory factory)
    : loop_(loop),
      module_(module),
      channel_(channel),
      factory_(std::move(factory)),
      accept_backoff_(loop, [this](const std::string& text) {
          module_.log.Event(std::string(ChannelName(channel_)) + " " + text);
      }) {}

TcpChannelServer::~TcpChannelServer() {
    for (auto& [id, connection] : connections_) {
        loop_.Unwatch(connection.fd);
        close(connection.fd);
    }
    if (listen_fd_ >= 0) {
        loop_.Unwatch(listen_fd_);
        close(listen_fd_);
    }
}

bool TcpChannelServer::Listen(std::uint32_t address, std::uint16_t port, std::string* error) {
    listen_fd_ = OpenBoundSocket(SOCK_STREAM, address, port, error);
    if (listen_fd_ < 0) return false;
    // Every piece of a reply leaves at once as its own segment, so that a
    // "slow" reply really arrives byte by byte. Accepted sockets inherit it.
    int one = 1;
    setsockopt(listen_fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return loop_.Watch(listen_fd_, EPOLLIN, [this](std::uint32_t) { Accept(); });
}

TcpChannelServer::Connection* TcpChannelServer::Find(std::uint64_t id) {
    auto it = connections_.find(id);
    return it == connections_.end() ? nullptr : &it->second;
}

void TcpChannelServer::Accept() {
    for (;;) {
        sockaddr_in peer{};
        socklen_t length = sizeof peer;
        int fd = accept4(listen_fd_, reinterpret_cast<sockaddr*>(&peer), &length,
                         SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (accept_backoff_.Failed(listen_fd_, EPOLLIN, errno) == AcceptBackoff::Next::kRetry)
                continue;
            return;
        }
        accept_backoff_.Succeeded();
        if (connections_.size() >= kMaxConnections) {
            module_.log.Note(channel_, PeerText(peer), "refused: too many connections");
            close(fd);
            continue;
        }
        const std::uint64_t id = next_id_++;
        Connection& connection = connections_[id];
        connection.id = id;
        connection.fd = fd;
        connection.peer = PeerText(peer);
        connection.journal_id = module_.journal.Open(channel_);
        connection.session = factory_();
        loop_.Watch(fd, EPOLLIN | EPOLLRDHUP,
                    [this, id](std::uint32_t events) { OnEvents(id, events); });
        for (const SessionOutput& output : connection.session->Open()) {
            Connection* still = Find(id);  // a fault may have ended it already
            if (!still) break;
            Answer(*still, output);
        }
        if (Connection* still = Find(id)) {
            ArmIdleTimer(*still);
            // A client usually sends its request right after connecting, so it
            // is often here already: served now, it costs no further wake-up.
            Receive(*still);
        }
        // One client per readiness event: a further pending one keeps the
        // socket readable and is taken on the next turn of the loop, which
        // saves the accept that would only say "no more" for each client.
        return;
    }
}

void TcpChannelServer::OnEvents(std::uint64_t id, std::uint32_t events) {
    Connection* connection = Find(id);
    if (!connection) return;
    // A paused connection is not read; its end is reported all the same, and
    // with the client gone its waiting replies have nowhere to go.
    if (connection->draining) return Drain(id);
    if (connection->reading_paused && (events & (EPOLLHUP | EPOLLERR))) {
        return Drop(id, "connection lost with replies unsent");
    }
    if (events & (EPOLLIN | EPOLLRDHUP | EPOLLHUP | EPOLLERR)) {
        Receive(*connection);
        connection = Find(id);
        if (!connection) return;
    }
    if (events & EPOLLOUT) Flush(id);
}

void TcpChannelServer::Receive(Connection& connection) {
    const std::uint64_t id = connection.id;
    if (connection.draining) return;
    char buffer[4096];
    std::size_t taken = 0;
    for (;;) {
        if (!connection.unfed.empty() && !FeedUnfed(connection)) return;  // gone, or paused
        // Replies pile up faster than the client takes them: read on once they drain.
        if (connection.reading_paused) return;
        // The module has hung up meanwhile: from here the drain takes the bytes.
        if (connection.draining) return;
        // Enough for one turn: the rest waits in the kernel, and readiness (level
        // triggered) brings this connection back after the others had theirs.
        if (taken >= kReadBudget) return;
        ssize_t count = recv(connection.fd, buffer, sizeof buffer, 0);
        if (count > 0) {
            taken += static_cast<std::size_t>(count);
            std::string_view bytes(buffer, static_cast<std::size_t>(count));
            module_.journal.Append(channel_, connection.journal_id, bytes);
            ArmIdleTimer(connection);
            connection.unfed.assign(bytes);
            continue;
        }
        if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) return Drop(id, std::string("connection lost: ") + std::strerror(errno));
        // EOF: the client is done sending. Whatever is still queued goes out first
        // (a client may half-close and wait), then the module hangs up too.
        // With nothing left to send and the client's end read (every byte
        // before it was taken), a plain close sends the FIN: nothing to drain.
        if (connection.queue.empty() && connection.end_pending == EndAction::kNone) {
            return Drop(id, "");
        }
        connection.peer_closed = true;
        UpdateEvents(connection);
        return;
    }
}

bool TcpChannelServer::FeedUnfed(Connection& connection) {
    const std::uint64_t id = connection.id;
    std::size_t used = 0;
    while (used < connection.unfed.size() && !connection.reading_paused) {
        const std::string_view one(connection.unfed.data() + used, 1);
        ++used;
        for (const SessionOutput& output : connection.session->Feed(one)) {
            Answer(connection, output);
            if (!Find(id)) return false;
        }
    }
    connection.unfed.erase(0, used);
    return !connection.reading_paused;
}

void TcpChannelServer::Answer(Connection& connection, const SessionOutput& output) {
    if (connection.ending) return;
    std::optional<Fault> fault = module_.faults.Take(channel_, output);
    Delivery delivery = Shape(channel_, output, fault);
    module_.log.Exchange(channel_, connection.peer, output, delivery, fault);

    const auto now = EventLoop::Clock::now();
    auto due = std::max(now, connection.last_due);
    for (Piece& piece : delivery.pieces) {
        due += std::chrono::milliseconds(piece.delay_ms);
        connection.queued_bytes += piece.bytes.size();
        connection.queue.push_back({due, std::move(piece.bytes)});
    }
    if (connection.queued_bytes >= kMaxQueuedBytes) connection.reading_paused = true;
    connection.last_due = due;
    if (delivery.end != EndAction::kNone) {
        connection.end_pending = delivery.end;
        connection.ending = true;
    }
    Flush(connection.id);
}

void TcpChannelServer::Flush(std::uint64_t id) {
    Connection* connection = Find(id);
    if (!connection) return;
    if (connection->flush_timer) {
        loop_.Cancel(connection->flush_timer);
        connection->flush_timer = 0;
    }
    const auto now = EventLoop::Clock::now();
    while (!connection->queue.empty() && connection->queue.front().due <= now) {
        std::string& bytes = connection->queue.front().bytes;
        ssize_t sent = send(connection->fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            connection->send_blocked = true;
            UpdateEvents(*connection);
            return;
        }
        if (sent < 0)
            return Drop(
                id, std::string("client gone before the reply was sent: ") + std::strerror(errno));
        bytes.erase(0, static_cast<std::size_t>(sent));
        connection->queued_bytes -= static_cast<std::size_t>(sent);
        connection->last_sent = now;
        if (bytes.empty()) connection->queue.pop_front();
    }
    connection->send_blocked = false;
    // Half the cap drained: reading resumes (the client's bytes still wait in the
    // kernel, so readiness is reported at once).
    if (connection->reading_paused && connection->queued_bytes <= kMaxQueuedBytes / 2) {
        connection->reading_paused = false;
        // Bytes read before the pause are no longer in the kernel: no readiness
        // event will bring them, so they are fed from the loop.
        if (!connection->unfed.empty()) {
            loop_.After(0, [this, id] {
                if (Connection* resumed = Find(id)) Receive(*resumed);
            });
        }
    }
    UpdateEvents(*connection);
    if (!connection->queue.empty()) {
        const auto wait =
            std::chrono::ceil<std::chrono::milliseconds>(connection->queue.front().due - now);
        connection->flush_timer = loop_.After(
            static_cast<unsigned>(std::max<long long>(wait.count(), 0)), [this, id] { Flush(id); });
        return;
    }
    if (connection->end_pending != EndAction::kNone) return Finish(id, connection->end_pending);
    if (connection->peer_closed) return Finish(id, EndAction::kClose);
}

void TcpChannelServer::UpdateEvents(const Connection& connection) {
    std::uint32_t events = 0;
    if (!connection.peer_closed && !connection.reading_paused) events |= EPOLLIN | EPOLLRDHUP;
    if (connection.send_blocked) events |= EPOLLOUT;
    loop_.Modify(connection.fd, events);
}

void TcpChannelServer::ArmIdleTimer(Connection& connection) {
    if (connection.draining) return;  // the drain has its own, shorter bound
    if (connection.idle_timer) loop_.Cancel(connection.idle_timer);
    const std::uint64_t id = connection.id;
    connection.idle_timer = loop_.After(kIdleTimeoutMs, [this, id] {
        Connection* idle = Find(id);
        if (!idle) return;
        idle->idle_timer = 0;
        // Replies still going out (a slow or delayed answer) keep the connection;
        // a client that has taken nothing for the whole time does not.
        const auto now = EventLoop::Clock::now();
        if (!idle->queue.empty() &&
            (idle->queue.front().due > now ||
             now - idle->last_sent < std::chrono::milliseconds(kIdleTimeoutMs))) {
            return ArmIdleTimer(*idle);
        }
        module_.log.Note(channel_, idle->peer, "idle for 60 s, closing");
        Finish(id, EndAction::kClose);
    });
}

void TcpChannelServer::Finish(std::uint64_t id, EndAction action) {
    Connection* connection = Find(id);
    if (!connection) return;
    if (connection->draining) return;
    if (action == EndAction::kReset) {
        // Linger time 0 makes close() abort the connection with a RST.
        linger abort{1, 0};
        setsockopt(connection->fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
        return Drop(id, "");
    }
    // Closing with unread input would turn the close into a RST: send the FIN
    // now and take in what the client still sends, for a bounded while.
    shutdown(connection->fd, SHUT_WR);
    connection->draining = true;
    connection->ending = true;
    connection->send_blocked = false;
    if (connection->flush_timer) {
        loop_.Cancel(connection->flush_timer);
        connection->flush_timer = 0;
    }
    if (connection->idle_timer) loop_.Cancel(connection->idle_timer);
    connection->idle_timer = loop_.After(kDrainMs, [this, id] {
        if (Connection* late = Find(id)) {
            late->idle_timer = 0;
            Drop(id, "");
        }
    });
    loop_.Modify(connection->fd, EPOLLIN | EPOLLRDHUP);
    Drain(id);
}

void TcpChannelServer::Drain(std::uint64_t id) {
    Connection* connection = Find(id);
    if (!connection) return;
    char buffer[4096];
    std::size_t taken = 0;
    for (;;) {
        if (connection->drained >= kMaxDrainBytes) return Drop(id, "");
        if (taken >= kReadBudget) return;
        const std::size_t want = std::min(sizeof buffer, kMaxDrainBytes - connection->drained);
        ssize_t count = recv(connection->fd, buffer, want, MSG_DONTWAIT);
        if (count > 0) {
            const auto bytes = static_cast<std::size_t>(count);
            module_.journal.Append(channel_, connection->journal_id, {buffer, bytes});
            connection->drained += bytes;
            taken += bytes;
            continue;
        }
        if (count < 0 && errno == EINTR) continue;
        if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
        return Drop(id, "");  // the client's end, or the connection failed
    }
}

void TcpChannelServer::Drop(std::uint64_t id, const std::string& why) {
    auto it = connections_.find(id);
    if (it == connections_.end()) return;
    Connection& connection = it->second;
    if (!why.empty()) module_.log.Note(channel_, connection.peer, why);
    if (connection.flush_timer) loop_.Cancel(connection.flush_timer);
    if (connection.idle_timer) loop_.Cancel(connection.idle_timer);
    loop_.ForgetBeforeClose(connection.fd);
    close(connection.fd);
    std::unique_ptr<ChannelSession> session = std::move(connection.session);
    connections_.erase(it);
    session->Closed();
}

}  // namespace devsim
