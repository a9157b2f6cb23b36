/*
 * Serves text commands over a UNIX stream socket without blocking: arriving bytes are buffered per
 * client, cut into lines and run against the module, and the replies are buffered until the peer
 * takes them. A readiness event first sends what waits, then reads, then goes through Serve, which
 * ends by telling the event loop what to wait for next. A full reply buffer or a waiting line
 * stops further reading. Sending, reading and serving can each remove the client, after which no
 * reference to it may be used.
 */
#include "control_server.h"

#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

#include "control_commands.h"

namespace devsim {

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
    // sun_path must hold the path and its terminating zero, so a path as long as the array is
    // refused; the zeroed struct supplies the terminator.
    if (path.empty() || path.size() >= sizeof local.sun_path) {
        *error = "control socket path is empty or too long: " + path;
        return false;
    }
    std::memcpy(local.sun_path, path.c_str(), path.size());
    struct stat existing {};
    if (stat(path.c_str(), &existing) == 0) {
        if (!S_ISSOCK(existing.st_mode)) {
            *error = path + " exists and is not a socket";
            return false;
        }
        unlink(path.c_str());
    }
    listen_fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (listen_fd_ < 0 ||
        bind(listen_fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        listen(listen_fd_, 16) != 0) {
        *error = "control socket " + path + ": " + std::strerror(errno);
        return false;
    }
    // Recorded only once the socket listens, so after a failed bind the destructor has no path to
    // remove.
    path_ = path;
    return loop_.Watch(listen_fd_, EPOLLIN, [this](std::uint32_t) { Accept(); });
}

void ControlServer::Accept() {
    for (;;) {
        int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (accept_backoff_.Failed(listen_fd_, EPOLLIN, errno) == AcceptBackoff::Next::kRetry)
                continue;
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
    if ((events & EPOLLOUT) && !Flush(client)) return;
    if (events & (EPOLLIN | EPOLLHUP | EPOLLERR)) {
        // A client that is not read and has hung up can take no more replies.
        if (!WantsInput(client)) return Drop(fd);
        if (!Read(client)) return;
    }
    Serve(client);
}

bool ControlServer::WantsInput(const Client& client) const {
    return !client.input_ended && !client.closing && client.output.size() < kMaxUnsentReplies &&
           client.input.find('\n') == std::string::npos;
}

bool ControlServer::Read(Client& client) {
    char buffer[4096];
    std::size_t taken = 0;
    // Bytes left when the budget is used up are not lost: the watch is level-triggered, so they
    // raise another event once input is wanted again.
    while (taken < kReadBudget) {
        ssize_t count = recv(client.fd, buffer, sizeof buffer, 0);
        if (count > 0) {
            client.input.append(buffer, static_cast<std::size_t>(count));
            taken += static_cast<std::size_t>(count);
            continue;
        }
        if (count < 0 && errno == EINTR) continue;
        if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        if (count < 0) {
            Drop(client.fd);
            return false;
        }
        // Lines that arrived with the end of input are still answered.
        client.input_ended = true;
        break;
    }
    return true;
}

void ControlServer::Serve(Client& client) {
    const int fd = client.fd;
    for (;;) {
        // The cap is tested before a command, not after, so output one byte below it still admits
        // one more command and its whole reply.
        while (!client.closing && client.output.size() < kMaxUnsentReplies) {
            const std::size_t end = client.input.find('\n');
            // Without a newline the whole buffer counts as the line so far, so a client that never
            // ends its line is refused too: 4096 unfinished bytes wait, one more closes the
            // connection.
            const std::size_t length = end == std::string::npos ? client.input.size() : end;
            if (length > kMaxLine) {
                client.output +=
                    "error: line longer than " + std::to_string(kMaxLine) + " bytes; closing\n\n";
                client.input.clear();
                client.closing = true;
                break;
            }
            if (end == std::string::npos) break;
            ControlReply reply =
                ExecuteControl(std::string_view(client.input).substr(0, end), module_);
            // Erased only after the command ran, since the view handed to it points into this
            // buffer.
            client.input.erase(0, end + 1);
            for (const std::string& line : reply.lines) client.output += line + "\n";
            client.output += "\n";
        }
        if (!Flush(client)) return;
        // Replies taken while lines still wait: run those too. The input is
        // bounded, so this ends.
        if (client.closing || !client.output.empty() ||
            client.input.find('\n') == std::string::npos)
            break;
    }
    // An unfinished line left at the end of input is discarded here, never run.
    if (client.output.empty() && (client.closing || client.input_ended)) return Drop(fd);
    std::uint32_t events = 0;
    // At least one bit gets set: with nothing to send, no line waits and the client is still open,
    // so input is wanted.
    if (WantsInput(client)) events |= EPOLLIN;
    if (!client.output.empty()) events |= EPOLLOUT;
    loop_.Modify(fd, events);
}

bool ControlServer::Flush(Client& client) {
    std::size_t sent_total = 0;
    while (sent_total < client.output.size()) {
        ssize_t sent = send(client.fd, client.output.data() + sent_total,
                            client.output.size() - sent_total, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent < 0 && errno == EINTR) continue;
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        if (sent < 0) {
            Drop(client.fd);
            return false;
        }
        sent_total += static_cast<std::size_t>(sent);
    }
    client.output.erase(0, sent_total);
    return true;
}

void ControlServer::Drop(int fd) {
    // Unwatching comes before close because the loop finds registrations by descriptor number,
    // which a new socket may reuse once this one is closed.
    loop_.Unwatch(fd);
    close(fd);
    clients_.erase(fd);
}

}  // namespace devsim
