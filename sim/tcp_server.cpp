#include "tcp_server.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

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
    *error = "bind " + FormatIpv4(address) + ":" + std::to_string(port) + ": " + std::strerror(errno);
    close(fd);
    return -1;
  }
  return fd;
}

TcpChannelServer::TcpChannelServer(EventLoop& loop, Module& module, Channel channel,
                                   SessionFactory factory)
    : loop_(loop), module_(module), channel_(channel), factory_(std::move(factory)) {}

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
    if (fd < 0) return;   // EAGAIN: all pending clients taken
    if (connections_.size() >= kMaxConnections) {
      module_.log.Note(channel_, PeerText(peer), "refused: too many connections");
      close(fd);
      continue;
    }
    // Every piece of a reply leaves at once as its own segment, so that a
    // "slow" reply really arrives byte by byte.
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);

    const std::uint64_t id = next_id_++;
    Connection& connection = connections_[id];
    connection.id = id;
    connection.fd = fd;
    connection.peer = PeerText(peer);
    connection.journal_id = module_.journal.Open(channel_);
    connection.session = factory_();
    loop_.Watch(fd, EPOLLIN | EPOLLRDHUP, [this, id](std::uint32_t events) { OnEvents(id, events); });
    for (const SessionOutput& output : connection.session->Open()) {
      Connection* still = Find(id);   // a fault may have ended it already
      if (!still) break;
      Answer(*still, output);
    }
    if (Connection* still = Find(id)) ArmIdleTimer(*still);
  }
}

void TcpChannelServer::OnEvents(std::uint64_t id, std::uint32_t events) {
  Connection* connection = Find(id);
  if (!connection) return;
  if (events & (EPOLLIN | EPOLLRDHUP | EPOLLHUP | EPOLLERR)) {
    Receive(*connection);
    connection = Find(id);
    if (!connection) return;
  }
  if (events & EPOLLOUT) Flush(id);
}

void TcpChannelServer::Receive(Connection& connection) {
  const std::uint64_t id = connection.id;
  char buffer[4096];
  for (;;) {
    ssize_t count = recv(connection.fd, buffer, sizeof buffer, 0);
    if (count > 0) {
      std::string_view bytes(buffer, static_cast<std::size_t>(count));
      module_.journal.Append(channel_, connection.journal_id, bytes);
      ArmIdleTimer(connection);
      for (const SessionOutput& output : connection.session->Feed(bytes)) {
        Answer(connection, output);
        if (!Find(id)) return;
      }
      continue;
    }
    if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) return Drop(id, std::string("connection lost: ") + std::strerror(errno));
    // EOF: the client is done sending. Whatever is still queued goes out first
    // (a client may half-close and wait), then the module hangs up too.
    connection.peer_closed = true;
    loop_.Modify(connection.fd, connection.queue.empty() ? 0u : std::uint32_t{EPOLLOUT});
    if (connection.queue.empty() && connection.end_pending == EndAction::kNone) {
      return Finish(id, EndAction::kClose);
    }
    return;
  }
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
    connection.queue.push_back({due, std::move(piece.bytes)});
  }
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
      loop_.Modify(connection->fd, (connection->peer_closed ? 0 : EPOLLIN | EPOLLRDHUP) | EPOLLOUT);
      return;
    }
    if (sent < 0) return Drop(id, std::string("client gone before the reply was sent: ") + std::strerror(errno));
    bytes.erase(0, static_cast<std::size_t>(sent));
    if (bytes.empty()) connection->queue.pop_front();
  }
  loop_.Modify(connection->fd, connection->peer_closed ? 0 : EPOLLIN | EPOLLRDHUP);
  if (!connection->queue.empty()) {
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(connection->queue.front().due - now);
    connection->flush_timer = loop_.After(static_cast<unsigned>(std::max<long long>(wait.count(), 0)),
                                          [this, id] { Flush(id); });
    return;
  }
  if (connection->end_pending != EndAction::kNone) return Finish(id, connection->end_pending);
  if (connection->peer_closed) return Finish(id, EndAction::kClose);
}

void TcpChannelServer::ArmIdleTimer(Connection& connection) {
  if (connection.idle_timer) loop_.Cancel(connection.idle_timer);
  const std::uint64_t id = connection.id;
  connection.idle_timer = loop_.After(kIdleTimeoutMs, [this, id] {
    Connection* idle = Find(id);
    if (!idle) return;
    idle->idle_timer = 0;
    if (!idle->queue.empty()) return ArmIdleTimer(*idle);   // still answering slowly
    module_.log.Note(channel_, idle->peer, "idle for 60 s, closing");
    Finish(id, EndAction::kClose);
  });
}

void TcpChannelServer::Finish(std::uint64_t id, EndAction action) {
  Connection* connection = Find(id);
  if (!connection) return;
  if (action == EndAction::kReset) {
    // Linger time 0 makes close() abort the connection with a RST.
    linger abort{1, 0};
    setsockopt(connection->fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
  } else {
    // Unread input would turn the close into a RST; take it into the journal.
    char buffer[512];
    ssize_t count;
    while ((count = recv(connection->fd, buffer, sizeof buffer, MSG_DONTWAIT)) > 0) {
      module_.journal.Append(channel_, connection->journal_id, {buffer, static_cast<std::size_t>(count)});
    }
    shutdown(connection->fd, SHUT_WR);
  }
  Drop(id, "");
}

void TcpChannelServer::Drop(std::uint64_t id, const std::string& why) {
  auto it = connections_.find(id);
  if (it == connections_.end()) return;
  Connection& connection = it->second;
  if (!why.empty()) module_.log.Note(channel_, connection.peer, why);
  if (connection.flush_timer) loop_.Cancel(connection.flush_timer);
  if (connection.idle_timer) loop_.Cancel(connection.idle_timer);
  loop_.Unwatch(connection.fd);
  close(connection.fd);
  std::unique_ptr<ChannelSession> session = std::move(connection.session);
  connections_.erase(it);
  session->Closed();
}

}  // namespace devsim
