/*
 * Runs the epoll loop behind the Modbus face. Serve passes received bytes to the connection's
 * session, and Handle cuts them into requests, which are answered at once or become a WriteJob
 * whose commands go to the backend. Their answers return through AnswerQueue to TakeAnswers, which
 * completes the held place in the session; Flush then sends and Watch sets what epoll reports
 * next. While the thread runs, config_, space_ and connections_ belong to it and have no lock;
 * other threads hand over answers and reloads under a mutex and wake it through the eventfd.
 */
#include "modbus/modbus_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pthread.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/log.h"

namespace qmgw::modbus {
namespace {

// Epoll events carry either one of these tags or a connection id in the same 64-bit field, so no
// connection may have the id 0 or 1.
constexpr std::uint64_t kListenTag = 0, kWakeTag = 1;
// Sweep enforces this timeout, so a connection is closed at the first sweep after the 2 s, not at
// the exact moment.
constexpr auto kFrameTimeout = std::chrono::seconds(2);
constexpr auto kSweepEvery = std::chrono::milliseconds(200);
// These index the shared counter array, and ModbusFace::Counts pairs the same indexes with
// kFaceCountNames, so both must keep the same order.
enum CountIndex { kConnections, kRequests, kExceptions, kRefused };

std::string PeerText(const sockaddr_in& address) {
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
    return std::string(text) + ":" + std::to_string(ntohs(address.sin_port));
}

// Compares in host byte order, hence the ntohl. An empty allow list lets nobody in.
bool Allowed(const ModbusConfig& config, const sockaddr_in& address) {
    const std::uint32_t host = ntohl(address.sin_addr.s_addr);
    for (const Ipv4Network& network : config.allow)
        if (network.Contains(host)) return true;
    return false;
}

}  // namespace

// Nonblocking, so that Take returns even when there is no wake-up to read. A failed eventfd leaves
// -1 here, which Start reports.
AnswerQueue::AnswerQueue() : fd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}
AnswerQueue::~AnswerQueue() {
    if (fd_ >= 0) close(fd_);
}

void AnswerQueue::Push(Item item) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        items_.push_back(std::move(item));
    }
    // Comes after the item is in the list: woken earlier, the serving thread could find the list
    // empty, and the item would lie there until the next wake-up.
    Wake();
}

void AnswerQueue::Wake() {
    const std::uint64_t one = 1;
    if (write(fd_, &one, sizeof one) < 0) {
        // Full counter (never in practice): the serving thread is awake anyway.
    }
}

std::vector<AnswerQueue::Item> AnswerQueue::Take() {
    std::uint64_t count = 0;
    // The counter is reset before the items are taken. The other way round, a Push in between
    // would lose its wake-up and leave its item behind. Three pushes before this read give a count
    // of 3, one wake-up and one batch of three items.
    if (read(fd_, &count, sizeof count) < 0) {
        // Nothing to read: woken by an earlier read already.
    }
    std::lock_guard<std::mutex> lock(mutex_);
    return std::move(items_);
}

ModbusServer::ModbusServer(CoreView& backend, FaceCountArray& counts)
    : backend_(backend), answers_(std::make_shared<AnswerQueue>()), counts_(counts) {}

ModbusServer::~ModbusServer() { Stop(); }

std::array<std::uint64_t, kFaceCounts> ModbusServer::FaceCounts() const {
    std::array<std::uint64_t, kFaceCounts> counts{};
    for (std::size_t i = 0; i < counts.size(); ++i) counts[i] = counts_[i].load();
    return counts;
}

int ModbusServer::Bind(const ModbusConfig& config, std::string& error) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = std::strerror(errno);
        return -1;
    }
    const int on = 1;
    // Lets the port be bound again while connections of an earlier listener are still in
    // TIME_WAIT.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(config.listenPort));
    inet_pton(AF_INET, config.listenAddress.c_str(), &address.sin_addr);
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(fd, 128) != 0) {
        // The message is built before the close, which could overwrite errno.
        error = "cannot listen on " + config.listenAddress + ":" +
                std::to_string(config.listenPort) + ": " + std::strerror(errno) +
                (errno == EACCES && config.listenPort < 1024
                     ? " (a port below 1024 needs CAP_NET_BIND_SERVICE)"
                     : "");
        close(fd);
        return -1;
    }
    return fd;
}

// On failure, descriptors already opened stay in listen_ and epoll_, where Stop, called by the
// destructor, closes them.
bool ModbusServer::Start(const ModbusConfig& config, std::string& error) {
    if (answers_->Fd() < 0) {
        error = std::string("eventfd: ") + std::strerror(errno);
        return false;
    }
    listen_ = Bind(config, error);
    if (listen_ < 0) return false;
    epoll_ = epoll_create1(EPOLL_CLOEXEC);
    epoll_event listenEvent{EPOLLIN, {}};
    listenEvent.data.u64 = kListenTag;
    epoll_event wakeEvent{EPOLLIN, {}};
    wakeEvent.data.u64 = kWakeTag;
    if (epoll_ < 0 || epoll_ctl(epoll_, EPOLL_CTL_ADD, listen_, &listenEvent) != 0 ||
        epoll_ctl(epoll_, EPOLL_CTL_ADD, answers_->Fd(), &wakeEvent) != 0) {
        error = std::string("epoll: ") + std::strerror(errno);
        return false;
    }
    // Both are set before the thread exists, so it sees them complete without a lock.
    config_ = config;
    space_ = std::make_unique<RegisterSpace>(backend_.Modules(), config_);
    LogLine(LogLevel::Notice, "modbus: listening on " + config.listenAddress + ":" +
                                  std::to_string(Port()) +
                                  (config.writable ? " (writable)" : " (read only)"));
    thread_ = std::thread([this] { Run(); });
    return true;
}

// Can be called from another thread: it stores the configuration and wakes the serving thread,
// which applies it in TakeReload. A second call before that replaces the first. The modules are
// fetched from the backend at that later point, so the backend must know the new ones before this
// is called.
void ModbusServer::Reload(const ModbusConfig& config) {
    {
        std::lock_guard<std::mutex> lock(reloadMutex_);
        reload_ = config;
    }
    answers_->Wake();
}

// The thread is joined before the connections and descriptors are touched, because it uses them
// without a lock. Calling this twice, or after a failed Start, does no harm, as each step checks
// what there is to close. Start does not clear stopping_, so a new run takes a new server.
void ModbusServer::Stop() {
    if (thread_.joinable()) {
        stopping_ = true;
        answers_->Wake();
        thread_.join();
    }
    for (auto& entry : connections_) close(entry.second.fd);
    connections_.clear();
    if (listen_ >= 0) close(listen_);
    if (epoll_ >= 0) close(epoll_);
    listen_ = epoll_ = -1;
}

int ModbusServer::Port() const {
    // Asks the socket, not the configuration: with a configured port of 0 this gives the port that
    // the system chose.
    sockaddr_in address{};
    socklen_t size = sizeof address;
    if (listen_ < 0 || getsockname(listen_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
        return 0;
    return ntohs(address.sin_port);
}

void ModbusServer::Run() {
    // Named, so that its CPU can be told from the rest (bench/modbus_face.py).
    pthread_setname_np(pthread_self(), "qm-modbus");
    epoll_event events[64];
    Clock::time_point lastSweep = Clock::now();
    while (!stopping_) {
        // The 100 ms limit makes the loop come round for Sweep even when no socket has anything to
        // report.
        const int ready = epoll_wait(epoll_, events, 64, 100);
        for (int i = 0; i < ready; ++i) {
            const std::uint64_t tag = events[i].data.u64;
            if (tag == kListenTag) {
                Accept();
            } else if (tag == kWakeTag) {
                TakeAnswers();
                TakeReload();
            } else {
                const auto found = connections_.find(tag);
                // An earlier event of the same batch may have closed this connection.
                if (found == connections_.end()) continue;
                Connection& connection = found->second;
                if (events[i].events & (EPOLLHUP | EPOLLERR)) {
                    Close(tag, nullptr);
                } else if (events[i].events & EPOLLIN) {
                    // Serve also flushes, so an event with both EPOLLIN and EPOLLOUT needs no
                    // second branch. The reference must not be used after this call.
                    Serve(connection);  // may close it
                } else if (events[i].events & EPOLLOUT) {
                    if (!Flush(connection))
                        Close(tag, "send failed");
                    else
                        Watch(connection);
                }
            }
        }
        const Clock::time_point now = Clock::now();
        if (now - lastSweep >= kSweepEvery) {
            Sweep(now);
            lastSweep = now;
        }
    }
}

void ModbusServer::Accept() {
    // Takes every connection that is waiting, until accept4 fails. The listening socket is
    // level-triggered, so one left behind is reported again.
    for (;;) {
        sockaddr_in address{};
        socklen_t size = sizeof address;
        const int fd = accept4(listen_, reinterpret_cast<sockaddr*>(&address), &size,
                               SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) return;  // EAGAIN, or a connection that went away meanwhile
        const Clock::time_point now = Clock::now();
        const bool allowed = Allowed(config_, address);
        if (!allowed || connections_.size() >= static_cast<std::size_t>(config_.maxConnections)) {
            // Counted before the close: whoever sees the close sees the count.
            ++counts_[kRefused];
            close(fd);
            refusedLog_.Line(LogLevel::Warning,
                             "modbus: refused " + PeerText(address) +
                                 (allowed ? ": " + std::to_string(config_.maxConnections) +
                                                " connections already open (max_connections)"
                                          : ": not in the allow list"),
                             now);
            continue;
        }
        const int on = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        // Ids count up and are not reused, unlike descriptor numbers. A late answer for a closed
        // connection therefore cannot reach a new client that happened to get the same descriptor.
        const std::uint64_t id = nextId_++;
        Connection& connection = connections_[id];
        connection.fd = fd;
        connection.id = id;
        connection.peer = PeerText(address);
        // The idle time starts at the accept, so a client that sends no request is closed as well.
        connection.lastRequest = now;
        connection.events = EPOLLIN;
        epoll_event event{EPOLLIN, {}};
        event.data.u64 = id;
        epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &event);
        ++counts_[kConnections];
    }
}

void ModbusServer::Serve(Connection& connection) {
    std::uint8_t buffer[4096];
    // One read of at most 4096 bytes per event: what remains makes epoll report the socket again,
    // and the other connections get their turn in between.
    const ssize_t got = recv(connection.fd, buffer, sizeof buffer, MSG_DONTWAIT);
    // An orderly end by the client closes the connection here even when writes are still waiting
    // for a module; their answers are dropped in TakeAnswers.
    if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) {
        Close(connection.id, nullptr);
        return;
    }
    if (got > 0) connection.session.Received(buffer, static_cast<std::size_t>(got));
    if (!Handle(connection)) {
        brokenLog_.Line(LogLevel::Warning,
                        "modbus: closed " + connection.peer +
                            ": a protocol id other than 0 or a length outside 2..254",
                        Clock::now());
        Close(connection.id, nullptr);
        return;
    }
    if (!Flush(connection)) {
        Close(connection.id, nullptr);
        return;
    }
    Watch(connection);
}

// Works through the complete frames in the session's input and returns false when the stream is
// broken, in which case the caller must close the connection. It stops at kMostWaiting held
// requests and leaves the remaining bytes in the input; TakeAnswers calls it again once an answer
// has made room.
bool ModbusServer::Handle(Connection& connection) {
    Session& session = connection.session;
    const Clock::time_point now = Clock::now();
    bool took = false;
    while (session.Waiting() < Session::kMostWaiting) {
        const FrameCut cut = session.PeekFrame();
        if (cut.status == FrameStatus::Broken) return false;
        if (cut.status == FrameStatus::Incomplete) break;
        ++counts_[kRequests];
        Outcome outcome = HandleRequest(*space_, *this, session.InputData(), cut.size,
                                        std::chrono::system_clock::now());
        // Comes after HandleRequest, which reads the frame straight from the session's input.
        session.TakeFrame(cut.size);
        took = true;
        connection.lastRequest = now;
        if (outcome.kind == Outcome::Kind::Answer) {
            if (outcome.exception) ++counts_[kExceptions];
            session.Answer(std::move(outcome.answer));
            continue;
        }
        // Hold keeps this request's place among the answers until Complete fills it. A write of
        // three commands gets three answer slots and remaining = 3, and is answered when the third
        // has arrived.
        const std::uint64_t place = session.Hold();
        WriteJob& job = connection.jobs[place];
        job.write = std::move(outcome.write);
        job.answers.resize(job.write.commands.size());
        job.remaining = job.write.commands.size();
        // The callbacks hold the queue itself and plain numbers, not this server or the
        // connection. An answer that comes after either is gone still has a valid queue to go to.
        const std::shared_ptr<AnswerQueue> queue = answers_;
        const std::uint64_t id = connection.id;
        for (std::size_t i = 0; i < job.write.commands.size(); ++i) {
            // A copy, because FinishWrite needs the job's own commands again later.
            CommandRequest request = job.write.commands[i];
            request.origin = "modbus " + connection.peer;
            backend_.Submit(std::move(request), [queue, id, place, i](const CommandAnswer& answer) {
                queue->Push(AnswerQueue::Item{id, place, i, answer});
            });
        }
    }
    // The frame timer runs from the first byte of a frame not yet complete.
    if (!session.HasPartialFrame()) {
        connection.partial = false;
    } else if (took || !connection.partial) {
        // After a taken frame the leftover bytes begin a new one, so the clock restarts. Otherwise
        // it keeps its old start: a client that sends one byte at 0 s and another at 1.5 s still
        // has only until 2 s.
        connection.partial = true;
        connection.partialSince = now;
    }
    session.MoveReadyToOutput();
    return true;
}

// True also when the socket is full: the rest stays in the output and Watch asks for EPOLLOUT. Of
// 100 bytes with 60 sent, the last 40 move to the front. False means that the connection has to be
// closed.
bool ModbusServer::Flush(Connection& connection) {
    std::vector<std::uint8_t>& output = connection.session.Output();
    while (!output.empty()) {
        const ssize_t sent =
            send(connection.fd, output.data(), output.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
        if (sent < 0) return errno == EAGAIN || errno == EINTR;
        output.erase(output.begin(), output.begin() + sent);
    }
    return true;
}

void ModbusServer::Watch(Connection& connection) {
    // Nothing more is read from a client while its answers wait to go out
    // (or too many of its requests wait for a module): its own backlog
    // holds it, and nobody else.
    const std::uint32_t events = (connection.session.MayRead() ? EPOLLIN : 0u) |
                                 (connection.session.Output().empty() ? 0u : EPOLLOUT);
    // connection.events mirrors what epoll was last told, which saves a system call when nothing
    // changed. With a mask of 0, epoll still reports EPOLLHUP and EPOLLERR, so a dead client is
    // noticed.
    if (events == connection.events) return;
    epoll_event event{events, {}};
    event.data.u64 = connection.id;
    epoll_ctl(epoll_, EPOLL_CTL_MOD, connection.fd, &event);
    connection.events = events;
}

// Erases the connection, so references to it are invalid afterwards. An id that is already gone is
// ignored. Commands already submitted are not called back.
void ModbusServer::Close(std::uint64_t id, const char* why) {
    const auto found = connections_.find(id);
    if (found == connections_.end()) return;
    if (why) LogLine(LogLevel::Info, "modbus: closed " + found->second.peer + ": " + why);
    epoll_ctl(epoll_, EPOLL_CTL_DEL, found->second.fd, nullptr);
    close(found->second.fd);
    connections_.erase(found);
}

void ModbusServer::TakeAnswers() {
    for (AnswerQueue::Item& item : answers_->Take()) {
        const auto found = connections_.find(item.connection);
        if (found == connections_.end()) continue;  // closed meanwhile
        Connection& connection = found->second;
        const auto job = connection.jobs.find(item.place);
        // Ignores an answer whose job is finished or whose index lies outside the job.
        if (job == connection.jobs.end() || item.index >= job->second.answers.size()) continue;
        job->second.answers[item.index] = std::move(item.answer);
        if (--job->second.remaining > 0) continue;
        bool exception = false;
        std::string result;
        std::vector<std::uint8_t> frame =
            FinishWrite(job->second.write, job->second.answers, exception, result);
        if (exception) ++counts_[kExceptions];
        LogLine(exception ? LogLevel::Warning : LogLevel::Notice,
                "modbus: write from " + connection.peer + ": " + job->second.write.what + ": " +
                    result);
        connection.session.Complete(item.place, std::move(frame));
        // Erased after the log line and FinishWrite, which both read the job.
        connection.jobs.erase(job);
        connection.session.MoveReadyToOutput();
        // Requests held back while the answer waited are handled now.
        if (!Handle(connection) || !Flush(connection)) {
            Close(connection.id, "protocol error or send failed");
            continue;
        }
        Watch(connection);
    }
}

void ModbusServer::TakeReload() {
    std::optional<ModbusConfig> config;
    {
        std::lock_guard<std::mutex> lock(reloadMutex_);
        config.swap(reload_);
    }
    // Wake-ups for answers lead here too, mostly with no reload to apply.
    if (!config) return;
    if (config->listenAddress != config_.listenAddress ||
        config->listenPort != config_.listenPort) {
        std::string error;
        // The new address is bound before the old socket is closed, so a failure leaves the old
        // one serving.
        const int fd = Bind(*config, error);
        if (fd < 0) {
            LogLine(LogLevel::Error, "modbus: " + error + "; still listening on " +
                                         config_.listenAddress + ":" +
                                         std::to_string(config_.listenPort));
            // The rest of the new configuration still applies. Keeping the old address makes
            // config_ match the socket in use, so the next reload compares against the truth and
            // tries the new address again.
            config->listenAddress = config_.listenAddress;
            config->listenPort = config_.listenPort;
        } else {
            epoll_ctl(epoll_, EPOLL_CTL_DEL, listen_, nullptr);
            close(listen_);
            listen_ = fd;
            epoll_event event{EPOLLIN, {}};
            event.data.u64 = kListenTag;
            epoll_ctl(epoll_, EPOLL_CTL_ADD, listen_, &event);
            LogLine(LogLevel::Notice, "modbus: listening on " + config->listenAddress + ":" +
                                          std::to_string(config->listenPort));
        }
    }
    config_ = *config;
    // The register map is rebuilt even when the address is unchanged, as the modules may differ.
    // Requests handled from here on use the new one.
    space_ = std::make_unique<RegisterSpace>(backend_.Modules(), config_);
}

void ModbusServer::Sweep(Clock::time_point now) {
    const auto idle = std::chrono::seconds(config_.idleTimeoutSeconds);
    // Collected first and closed after the loop, because Close erases from the map being walked.
    std::vector<std::pair<std::uint64_t, const char*>> closing;
    for (auto& entry : connections_) {
        Connection& connection = entry.second;
        // The frame is looked at again because bytes may also be left over from whole requests
        // held back behind waiting writes, which is not the client's delay.
        if (connection.partial && now - connection.partialSince > kFrameTimeout &&
            connection.session.PeekFrame().status == FrameStatus::Incomplete)
            closing.emplace_back(entry.first, "frame not complete within 2 s");
        else if (connection.jobs.empty() && now - connection.lastRequest > idle)
            closing.emplace_back(entry.first, "idle");
    }
    for (const auto& entry : closing) Close(entry.first, entry.second);
}

}  // namespace qmgw::modbus
