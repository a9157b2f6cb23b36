#include "control_server.h"

#include <cerrno>
#include <cstring>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "control_commands.h"

namespace devsim {
namespace {

constexpr std::size_t kMaxLine = 4096;

}  // namespace

ControlServer::~ControlServer() {
  for (auto& [fd, client] : clients_) {
    loop_.Unwatch(fd);
    close(fd);
  }
  if (listen_fd_ >= 0) {
    loop_.Unwatch(listen_fd_);
    close(listen_fd_);
    unlink(path_.c_str());
  }
}

bool ControlServer::Listen(const std::string& path, std::string* error) {
  sockaddr_un local{};
  local.sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof local.sun_path) {
    *error = "control socket path is empty or too long: " + path;
    return false;
  }
  std::memcpy(local.sun_path, path.c_str(), path.size());
  struct stat existing{};
  if (stat(path.c_str(), &existing) == 0) {
    if (!S_ISSOCK(existing.st_mode)) {
      *error = path + " exists and is not a socket";
      return false;
    }
    unlink(path.c_str());
  }
  listen_fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (listen_fd_ < 0 || bind(listen_fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
      listen(listen_fd_, 16) != 0) {
    *error = "control socket " + path + ": " + std::strerror(errno);
    return false;
  }
  path_ = path;
  return loop_.Watch(listen_fd_, EPOLLIN, [this](std::uint32_t) { Accept(); });
}

void ControlServer::Accept() {
  for (;;) {
    int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      if (accept_backoff_.Failed(listen_fd_, EPOLLIN, errno) == AcceptBackoff::Next::kRetry) continue;
      return;
    }
    accept_backoff_.Succeeded();
    clients_[fd].fd = fd;
    loop_.Watch(fd, EPOLLIN, [this, fd](std::uint32_t events) { OnEvents(fd, events); });
  }
}

void ControlServer::OnEvents(int fd, std::uint32_t events) {
  auto it = clients_.find(fd);
  if (it == clients_.end()) return;
  Client& client = it->second;
  if (events & EPOLLOUT) {
    Flush(client);
    if (!clients_.count(fd)) return;
  }
  if (!(events & (EPOLLIN | EPOLLHUP | EPOLLERR))) return;
  bool ended = false;
  char buffer[4096];
  for (;;) {
    ssize_t count = recv(fd, buffer, sizeof buffer, 0);
    if (count > 0) {
      client.input.append(buffer, static_cast<std::size_t>(count));
      continue;
    }
    if (count < 0 && errno == EINTR) continue;
    ended = count == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
    break;
  }
  // Lines that arrived with the end of input are still answered.
  std::size_t end;
  while ((end = client.input.find('\n')) != std::string::npos) {
    ControlReply reply = ExecuteControl(std::string_view(client.input).substr(0, end), module_);
    client.input.erase(0, end + 1);
    for (const std::string& line : reply.lines) client.output += line + "\n";
    client.output += "\n";
  }
  if (ended || client.input.size() > kMaxLine) {
    send(fd, client.output.data(), client.output.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    return Drop(fd);
  }
  Flush(client);
}

void ControlServer::Flush(Client& client) {
  while (!client.output.empty()) {
    ssize_t sent = send(client.fd, client.output.data(), client.output.size(), MSG_NOSIGNAL);
    if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      loop_.Modify(client.fd, EPOLLIN | EPOLLOUT);
      return;
    }
    if (sent < 0) return Drop(client.fd);
    client.output.erase(0, static_cast<std::size_t>(sent));
  }
  loop_.Modify(client.fd, EPOLLIN);
}

void ControlServer::Drop(int fd) {
  loop_.Unwatch(fd);
  close(fd);
  clients_.erase(fd);
}

}  // namespace devsim
