#include "mqtt/mqtt_session.h"

#include <mosquitto.h>
#include <mqtt_protocol.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "core/log.h"
#include "mqtt/broker_probe.h"
#include "mqtt/mqtt_texts.h"
#include "mqtt/tls_diagnosis.h"

namespace qmgw {
namespace {

using Clock = std::chrono::steady_clock;

// Beyond this many messages handed to the client and not yet written (or
// acknowledged), new ones wait in the store (states as their topic's latest
// value).
constexpr long kMaxPending = 2000;
constexpr std::size_t kMaxWaitingAnswers = 1000;
constexpr std::size_t kMaxWaitingAnswerBytes = 1024 * 1024;
// After a wake-up, messages that arrive within this time go out together:
// fewer wake-ups of the session's thread, and fewer TCP segments, whose
// receiving end the kernel charges to the sender on a local network, for a
// little latency (the connection has Nagle's algorithm off).
constexpr auto kGatherTime = std::chrono::microseconds(4000);
constexpr auto kFirstRetryPause = std::chrono::milliseconds(500);
// A connection lost sooner than this after it was made does not reset the
// pause, and three such losses in a row point at a second client with our id.
constexpr auto kShortConnection = std::chrono::seconds(5);
constexpr int kQuickLossesForTakeover = 3;
constexpr auto kProbeTimeout = std::chrono::seconds(5);
constexpr int kLoopWaitMs = 50;
// MQTT's largest packet: a fixed header of 5 bytes and 268435455 more.
constexpr std::uint32_t kMqttLargestPacket = 268435460;

bool IsVersion5(const BrokerConfig& broker) { return broker.mqttVersion == 5; }

// The size of a PUBLISH packet as libmosquitto writes it, for the log line of
// one that the broker would not take (MQTT 5: a correlation data property).
std::size_t PublishPacketSize(const Message& message, bool version5) {
    std::size_t remaining = 2 + message.topic.size() + message.payload.size();
    if (message.qos > 0) remaining += 2;  // packet id
    if (version5)
        remaining += 1 + (message.correlationData.empty() ? 0 : 3 + message.correlationData.size());
    const std::size_t lengthBytes = remaining < 128       ? 1
                                    : remaining < 16384   ? 2
                                    : remaining < 2097152 ? 3
                                                          : 4;
    return 1 + lengthBytes + remaining;
}

void Check(int rc, const char* what) {
    if (rc != MOSQ_ERR_SUCCESS)
        throw std::runtime_error(std::string(what) + ": " + MosquittoErrorText(rc));
}

}  // namespace

MqttSession::MqttSession(const BrokerConfig& broker, std::string statusTopic,
                         std::vector<std::string> subscriptions, std::size_t maxTopics,
                         CommandHandler onCommand)
    : broker_(broker),
      statusTopic_(std::move(statusTopic)),
      onCommand_(std::move(onCommand)),
      store_(maxTopics, kMaxWaitingAnswers, kMaxWaitingAnswerBytes),
      wanted_(std::move(subscriptions)),
      brokerMaxPacket_(kMqttLargestPacket) {
    wakeFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wakeFd_ < 0) throw std::runtime_error(std::string("eventfd: ") + std::strerror(errno));
    client_ = mosquitto_new(broker_.clientId.c_str(), true, this);
    if (!client_) throw std::runtime_error("cannot create the MQTT client");
    // Only the session's thread touches the client: the workers hand their
    // messages over through the store. Threaded mode all the same: then a
    // publish only queues its packet, and the packets that gathered in one
    // wake-up go out together from mosquitto_loop_write (unthreaded, each
    // publish writes to the socket at once).
    Check(mosquitto_threaded_set(client_, true), "MQTT client mode");
    // Packets go out as they are written: Nagle's algorithm would hold them
    // back until the broker acknowledges the last segment (with a delayed
    // acknowledgement, for tens of milliseconds: p99 47 ms at 256 modules).
    Check(mosquitto_int_option(client_, MOSQ_OPT_TCP_NODELAY, 1), "TCP option");
    Check(mosquitto_int_option(client_, MOSQ_OPT_PROTOCOL_VERSION,
                               IsVersion5(broker_) ? MQTT_PROTOCOL_V5 : MQTT_PROTOCOL_V311),
          "MQTT protocol version");
    if (!broker_.username.empty())
        Check(mosquitto_username_pw_set(
                  client_, broker_.username.c_str(),
                  broker_.password.empty() ? nullptr : broker_.password.c_str()),
              "MQTT user name");
    if (broker_.tls) {
        const TlsConfig& tls = *broker_.tls;
        Check(mosquitto_tls_set(client_, tls.caFile.c_str(), nullptr,
                                tls.certFile.empty() ? nullptr : tls.certFile.c_str(),
                                tls.keyFile.empty() ? nullptr : tls.keyFile.c_str(), nullptr),
              "TLS files");
        // Always verify the server: its certificate against the CA, its name
        // against the host we connect to.
        Check(mosquitto_tls_opts_set(client_, 1, nullptr, nullptr), "TLS options");
        Check(mosquitto_tls_insecure_set(client_, false), "TLS options");
    }
    const char offline[] = "offline";
    Check(mosquitto_will_set(client_, statusTopic_.c_str(), static_cast<int>(std::strlen(offline)),
                             offline, 1, true),
          "last will");
    mosquitto_connect_v5_callback_set(client_, &MqttSession::OnConnect);
    mosquitto_disconnect_v5_callback_set(client_, &MqttSession::OnDisconnect);
    mosquitto_message_v5_callback_set(client_, &MqttSession::OnMessage);
    mosquitto_publish_v5_callback_set(client_, &MqttSession::OnPublish);
    mosquitto_subscribe_v5_callback_set(client_, &MqttSession::OnSubscribe);
    mosquitto_log_callback_set(client_, &MqttSession::OnLog);
}

MqttSession::~MqttSession() {
    Stop();
    mosquitto_destroy(client_);
    close(wakeFd_);
}

std::string MqttSession::FatalError() const {
    std::lock_guard<std::mutex> lock(errorMutex_);
    return fatalError_;
}

void MqttSession::Start() {
    thread_ = std::thread([this] { Run(); });
}

void MqttSession::Stop() {
    stopRequested_ = true;
    if (thread_.joinable()) thread_.join();
}

void MqttSession::SetSubscriptions(std::vector<std::string> subscriptions) {
    std::lock_guard<std::mutex> lock(mutex_);
    wanted_ = std::move(subscriptions);
    subscriptionsChanged_ = true;
}

std::vector<std::string> MqttSession::RefusedSubscriptions() {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::vector<std::string>(refused_.begin(), refused_.end());
}

void MqttSession::NoteSettled() { subscriptionsSettled_ = true; }

std::vector<Message> MqttSession::RetainedStates() {
    std::lock_guard<std::mutex> lock(mutex_);
    return store_.States();
}

// --- callbacks: they run inside mosquitto_loop on the session's thread and
// only note what happened; the loop acts on it afterwards.

void MqttSession::OnConnect(mosquitto*, void* self, int rc, int, const mosquitto_property* props) {
    auto* session = static_cast<MqttSession*>(self);
    // MQTT 5: the broker's largest packet. libmosquitto keeps to it (and to
    // "retain available") and refuses what exceeds it; this is for the log.
    std::uint32_t maxPacket = kMqttLargestPacket;
    mosquitto_property_read_int32(props, MQTT_PROP_MAXIMUM_PACKET_SIZE, &maxPacket, false);
    session->brokerMaxPacket_ = maxPacket;
    session->connackResult_ = rc;
}

void MqttSession::OnDisconnect(mosquitto*, void* self, int rc, const mosquitto_property*) {
    auto* session = static_cast<MqttSession*>(self);
    session->disconnectReason_ = rc;
    session->socketLost_ = true;
}

void MqttSession::OnPublish(mosquitto*, void* self, int mid, int, const mosquitto_property*) {
    auto* session = static_cast<MqttSession*>(self);
    --session->pending_;
    // A QoS 0 packet is reported once written, in the order they were
    // queued: the reading's is at the front.
    auto& flight = session->inFlight_;
    for (auto it = flight.begin(); it != flight.end(); ++it) {
        if (it->mid != mid) continue;
        ++it->delivery->sent;
        flight.erase(it);
        break;
    }
}

void MqttSession::OnSubscribe(mosquitto*, void* self, int mid, int count, const int* granted,
                              const mosquitto_property*) {
    auto* session = static_cast<MqttSession*>(self);
    const auto found = session->subscribeMids_.find(mid);
    if (found == session->subscribeMids_.end()) return;
    const std::string filter = found->second;
    session->subscribeMids_.erase(found);
    // One filter per SUBSCRIBE: a granted QoS of 0x80 or more is a refusal.
    std::lock_guard<std::mutex> lock(session->mutex_);
    if (count >= 1 && granted[0] >= 0x80) {
        if (session->refused_.insert(filter).second)
            LogLine(LogLevel::Error, "the broker refused the subscription to " + filter +
                                         " (reason " + std::to_string(granted[0]) +
                                         "): its commands will not arrive; check the broker's "
                                         "access rules for the gateway's user");
    } else {
        session->refused_.erase(filter);
    }
    if (session->subscribeMids_.empty()) session->NoteSettled();
}

void MqttSession::OnLog(mosquitto*, void* self, int level, const char* text) {
    // Kept to explain a failed TLS handshake; libmosquitto logs no secrets.
    if (level & MOSQ_LOG_ERR) static_cast<MqttSession*>(self)->lastLibraryError_ = text ? text : "";
}

void MqttSession::OnMessage(mosquitto*, void* self, const mosquitto_message* message,
                            const mosquitto_property* props) {
    auto* session = static_cast<MqttSession*>(self);
    IncomingCommand command;
    command.topic = message->topic ? message->topic : "";
    command.retained = message->retain;
    if (message->payload && message->payloadlen > 0)
        command.payload.assign(static_cast<const char*>(message->payload),
                               static_cast<std::size_t>(message->payloadlen));
    char* responseTopic = nullptr;
    if (mosquitto_property_read_string(props, MQTT_PROP_RESPONSE_TOPIC, &responseTopic, false)) {
        command.responseTopic = responseTopic;
        std::free(responseTopic);
    }
    void* correlation = nullptr;
    std::uint16_t length = 0;
    if (mosquitto_property_read_binary(props, MQTT_PROP_CORRELATION_DATA, &correlation, &length,
                                       false)) {
        command.correlationData.assign(static_cast<const char*>(correlation), length);
        std::free(correlation);
    }
    std::uint32_t expiry = 0;
    if (mosquitto_property_read_int32(props, MQTT_PROP_MESSAGE_EXPIRY_INTERVAL, &expiry, false))
        command.expires = Clock::now() + std::chrono::seconds(expiry);
    session->onCommand_(command);
}

// --- publishing

void MqttSession::Publish(Message message) {
    bool wake;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (closing_) return;
        wake = store_.UnsentCount() == 0;
        const bool retain = message.retain;
        // A state that is dropped stays in `message` (for the log line);
        // otherwise the store has taken its strings over.
        if (!store_.Record(std::move(message)) && !droppedLogged_) {
            droppedLogged_ = true;
            LogLine(LogLevel::Warning,
                    retain ? "more topics than can be kept; dropping " + message.topic
                           : "more answers waiting for the broker than can be kept (" +
                                 std::to_string(kMaxWaitingAnswers) + " or " +
                                 std::to_string(kMaxWaitingAnswerBytes / 1024) +
                                 " KiB); dropping the oldest");
        }
    }
    // One wake-up for a burst: the first message of it wakes the thread.
    if (wake && connected_) {
        const std::uint64_t one = 1;
        if (write(wakeFd_, &one, sizeof one) < 0) {
            // The counter cannot overflow in practice; a failed wake-up is
            // made up for by the next poll timeout.
        }
    }
}

bool MqttSession::PublishNow(const Message& message) {
    mosquitto_property* props = nullptr;
    if (IsVersion5(broker_) && !message.correlationData.empty())
        mosquitto_property_add_binary(&props, MQTT_PROP_CORRELATION_DATA,
                                      message.correlationData.data(),
                                      static_cast<std::uint16_t>(std::min<std::size_t>(
                                          message.correlationData.size(), 65535)));
    int mid = 0;
    const int rc = mosquitto_publish_v5(client_, &mid, message.topic.c_str(),
                                        static_cast<int>(message.payload.size()),
                                        message.payload.data(), message.qos, message.retain, props);
    mosquitto_property_free_all(&props);
    if (rc == MOSQ_ERR_OVERSIZE_PACKET || rc == MOSQ_ERR_PAYLOAD_SIZE) {
        NoteUnsendable(message, Unsendable::TooLarge);
        return false;
    }
    if (rc == MOSQ_ERR_RETAIN_NOT_SUPPORTED) {
        NoteUnsendable(message, Unsendable::RetainNotAvailable);
        return false;
    }
    if (rc != MOSQ_ERR_SUCCESS) return false;
    ++pending_;
    // A reading counts as sent when libmosquitto has written it (OnPublish).
    if (message.delivery) {
        if (message.qos == 0)
            inFlight_.push_back(InFlight{mid, message.delivery, message.topic, message.serial});
        else
            ++message.delivery->sent;
    }
    return true;
}

void MqttSession::Subscribe(const std::string& filter) {
    int mid = 0;
    // MQTT 5: the retain flag arrives as published, so that a retained
    // command is known as such also when it comes live.
    const int rc = IsVersion5(broker_)
                       ? mosquitto_subscribe_v5(client_, &mid, filter.c_str(), 1,
                                                MQTT_SUB_OPT_RETAIN_AS_PUBLISHED, nullptr)
                       : mosquitto_subscribe(client_, &mid, filter.c_str(), 1);
    if (rc == MOSQ_ERR_SUCCESS) {
        subscribeMids_[mid] = filter;
        subscribed_.insert(filter);
    }
}

void MqttSession::ApplySubscriptionChanges() {
    std::vector<std::string> wanted;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!subscriptionsChanged_) return;
        subscriptionsChanged_ = false;
        wanted = wanted_;
    }
    const std::set<std::string> want(wanted.begin(), wanted.end());
    bool refusedChanged = false;
    for (auto it = subscribed_.begin(); it != subscribed_.end();) {
        if (want.count(*it)) {
            ++it;
            continue;
        }
        mosquitto_unsubscribe(client_, nullptr, it->c_str());
        {
            std::lock_guard<std::mutex> lock(mutex_);
            refusedChanged |= refused_.erase(*it) > 0;
        }
        it = subscribed_.erase(it);
    }
    for (const std::string& filter : want)
        if (!subscribed_.count(filter)) Subscribe(filter);
    if (refusedChanged && subscribeMids_.empty()) NoteSettled();
}

void MqttSession::AfterConnect() {
    ++connections_;
    {
        // Readings the last connection did not write (libmosquitto drops its
        // queued QoS 0 packets at a reconnect) go out again below as their
        // topic's latest state, counted when they are written.
        std::lock_guard<std::mutex> lock(mutex_);
        for (const InFlight& reading : inFlight_)
            store_.Unwritten(reading.topic, reading.serial, reading.delivery);
    }
    inFlight_.clear();
    subscribed_.clear();
    subscribeMids_.clear();
    std::vector<std::string> wanted;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        wanted = wanted_;
        subscriptionsChanged_ = false;
    }
    for (const std::string& filter : wanted) Subscribe(filter);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        refused_.clear();
    }
    pending_ = 0;
    PublishNow(Message{statusTopic_, "online", true, 1, ""});
    if (subscribeMids_.empty()) NoteSettled();
    std::vector<Message> all;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        all = store_.TakeAllForReconnect();
    }
    for (const Message& message : all) PublishNow(message);
    connected_ = true;
}

void MqttSession::SendWaiting() {
    // the rest waits in the store
    if (pending_ > kMaxPending) return;
    // Published from where they wait, under the store's lock: a publish
    // through libmosquitto, threaded, only builds and queues its packet, so
    // the workers wait microseconds. A message that fails here fails because
    // the connection is going (the states go out again after the reconnect)
    // or because the broker would not take it (NoteUnsendable).
    std::lock_guard<std::mutex> lock(mutex_);
    store_.SendUnsent([&](const Message& message) { PublishNow(message); });
}

bool MqttSession::WriteOut() {
    if (!mosquitto_want_write(client_)) return true;
    return mosquitto_loop_write(client_, 1) == MOSQ_ERR_SUCCESS;
}

bool MqttSession::ServeConnection() {
    const int socket = mosquitto_socket(client_);
    if (socket < 0) return false;
    ApplySubscriptionChanges();
    // Bytes that OpenSSL has already taken from the socket do not make it
    // readable again: serve them without waiting.
    auto* ssl = static_cast<SSL*>(mosquitto_ssl_get(client_));
    const bool buffered = ssl && SSL_pending(ssl) > 0;
    const bool wantWrite = mosquitto_want_write(client_);
    pollfd fds[2] = {{socket, static_cast<short>(POLLIN | (wantWrite ? POLLOUT : 0)), 0},
                     {wakeFd_, POLLIN, 0}};
    if (poll(fds, 2, buffered ? 0 : 100) < 0 && errno != EINTR) return false;
    if (fds[1].revents & POLLIN) {
        std::uint64_t count;
        if (read(wakeFd_, &count, sizeof count) < 0) {
            // Nothing to read: another wake-up took it.
        }
        std::this_thread::sleep_for(kGatherTime);
    }
    SendWaiting();
    if (buffered || (fds[0].revents & (POLLIN | POLLERR | POLLHUP)))
        if (mosquitto_loop_read(client_, 1) != MOSQ_ERR_SUCCESS) return false;
    if (!WriteOut()) return false;
    if (mosquitto_loop_misc(client_) != MOSQ_ERR_SUCCESS) return false;
    return !socketLost_;
}

// --- the connection's life

void MqttSession::NoteProblem(const std::string& problem) {
    // Once per change: a broker that stays away is not logged every retry.
    if (problem == lastProblem_) return;
    lastProblem_ = problem;
    LogLine(LogLevel::Warning, "broker " + broker_.host + ":" + std::to_string(broker_.port) +
                                   ": " + problem + "; retrying with a growing pause");
}

void MqttSession::NoteUnsendable(const Message& message, Unsendable why) {
    ++unsendable_;
    if (message.delivery) ++message.delivery->unsendable;
    const bool tooLarge = why == Unsendable::TooLarge;
    const std::string limit =
        tooLarge ? "size " + std::to_string(brokerMaxPacket_) : std::string("retain");
    if (limit == unsendableLoggedFor_) return;
    unsendableLoggedFor_ = limit;
    const std::string broker = "broker " + broker_.host + ":" + std::to_string(broker_.port);
    LogLine(LogLevel::Warning,
            (tooLarge ? broker + " takes packets of at most " + std::to_string(brokerMaxPacket_) +
                            " bytes (its maximum packet size): the message on " + message.topic +
                            " (" + std::to_string(PublishPacketSize(message, IsVersion5(broker_))) +
                            " bytes) is not sent"
                      : broker +
                            " keeps no retained messages (retain available: no): the "
                            "retained message on " +
                            message.topic + " is not sent") +
                "; such messages are counted as unsendable on the gateway's info topic and "
                "not logged again");
}

std::vector<std::pair<std::string, std::uint64_t>> MqttSession::Counts() const {
    return {{"connections", connections_.load()},
            {"connections_lost", losses_.load()},
            {"unsendable", unsendable_.load()}};
}

void MqttSession::NoteLoss(const std::string& what) {
    ++losses_;
    const bool quick = Clock::now() - connectedAt_ < kShortConnection;
    quickLosses_ = quick ? quickLosses_ + 1 : 0;
    if (IsVersion5(broker_) && disconnectReason_ == MQTT_RC_SESSION_TAKEN_OVER) {
        NoteProblem("client id " + broker_.clientId +
                    " taken over: another client connected with the same client id "
                    "(give every gateway its own broker.client_id)");
    } else if (IsVersion5(broker_) && disconnectReason_ >= 0x80) {
        // MQTT 5: the broker said why it closed the connection.
        NoteProblem("the broker closed the connection: " + DisconnectReasonText(disconnectReason_));
    } else if (quickLosses_ >= kQuickLossesForTakeover) {
        NoteProblem("connection lost " + std::to_string(quickLosses_) + " times within " +
                    std::to_string(kShortConnection.count()) +
                    " s of connecting: the broker closes it for something the gateway sends "
                    "(a message larger than its max_packet_size, for instance; with MQTT 3.1.1 "
                    "a broker does not say why: its log does), or another client is using the "
                    "client id " +
                    broker_.clientId + " (give every gateway its own broker.client_id)");
    } else {
        NoteProblem(what);
    }
}

std::string MqttSession::ClosedBeforeConnackText(int rc) const {
    if (rc == MOSQ_ERR_KEEPALIVE || disconnectReason_ == MOSQ_ERR_KEEPALIVE)
        return "the broker took the connection but did not answer the CONNECT within the "
               "keep-alive time (" +
               std::to_string(broker_.keepaliveSeconds) +
               " s): a broker that is stalled or overloaded";
    if (broker_.tls)
        return rc == MOSQ_ERR_ERRNO ? std::string(std::strerror(errno))
                                    : "the connection closed before the broker answered";
    // A second, bounded connection tells a port that expects TLS from a
    // broker that refuses the CONNECT without a reason.
    if (AnswersTlsHandshake(broker_.host, broker_.port))
        return "the broker closed the connection before it answered; the port answers a TLS "
               "handshake: the broker expects TLS on this port (give broker.tls)";
    return "the broker closed the connection before it answered the CONNECT (the port does "
           "not expect TLS): the broker refuses something of the CONNECT without saying what "
           "(MQTT 3.1.1), for instance the gateway's retained last will when it keeps no "
           "retained messages (retain_available false); the broker's log says why";
}

void MqttSession::Fail(const std::string& error) {
    {
        std::lock_guard<std::mutex> lock(errorMutex_);
        fatalError_ = "broker " + broker_.host + ":" + std::to_string(broker_.port) + ": " + error;
    }
    failed_ = true;
}

std::string MqttSession::TlsFailureText() const {
    const std::string library = lastLibraryError_.empty() ? "" : " (" + lastLibraryError_ + ")";
    return "TLS failed: " + DiagnoseServerCertificate(broker_.host, broker_.port, *broker_.tls) +
           library;
}

int MqttSession::Connect(bool first) {
    if (!IsVersion5(broker_))
        return first ? mosquitto_connect_async(client_, broker_.host.c_str(), broker_.port,
                                               broker_.keepaliveSeconds)
                     : mosquitto_reconnect_async(client_);
    // libmosquitto sends CONNECT properties (here the largest packet we
    // take) only with its blocking connect: a bounded probe first makes sure
    // that the connect cannot hang.
    const std::string unreachable = ProbeBroker(broker_.host, broker_.port, kProbeTimeout,
                                                [this] { return stopRequested_.load(); });
    if (!unreachable.empty()) {
        lastLibraryError_ = unreachable;
        return MOSQ_ERR_NO_CONN;
    }
    mosquitto_property* props = nullptr;
    mosquitto_property_add_int32(&props, MQTT_PROP_MAXIMUM_PACKET_SIZE, kMaxIncomingPacket);
    const int rc = mosquitto_connect_bind_v5(client_, broker_.host.c_str(), broker_.port,
                                             broker_.keepaliveSeconds, nullptr, props);
    mosquitto_property_free_all(&props);
    return rc;
}

void MqttSession::Run() {
    const bool version5 = IsVersion5(broker_);
    const auto longestPause = std::chrono::seconds(broker_.reconnectDelayMaxSeconds);
    auto pause = std::chrono::duration_cast<Clock::duration>(kFirstRetryPause);
    Clock::time_point nextAttempt = Clock::now();
    bool socketUp = false, started = false;

    while (!stopRequested_) {
        if (!socketUp) {
            if (Clock::now() < nextAttempt) {
                std::this_thread::sleep_for(std::min<Clock::duration>(
                    nextAttempt - Clock::now(), std::chrono::milliseconds(kLoopWaitMs)));
                continue;
            }
            connackResult_ = -1;
            socketLost_ = false;
            disconnectReason_ = 0;
            sawConnack_ = false;
            lastLibraryError_.clear();
            const int rc = Connect(!started);
            started = true;
            if (rc == MOSQ_ERR_SUCCESS) {
                socketUp = true;
                continue;
            }
            if (stopRequested_) break;
            if (rc == MOSQ_ERR_TLS && !everConnected_) {
                Fail(TlsFailureText());
                return;
            }
            NoteProblem(rc == MOSQ_ERR_ERRNO     ? std::string(std::strerror(errno))
                        : rc == MOSQ_ERR_NO_CONN ? lastLibraryError_
                                                 : MosquittoErrorText(rc));
        } else if (connected_) {
            if (ServeConnection()) continue;
            socketUp = false;
            connected_ = false;
            NoteLoss("connection lost");
            if (Clock::now() - connectedAt_ >= kShortConnection)
                pause = std::chrono::duration_cast<Clock::duration>(kFirstRetryPause);
        } else {
            // Connecting: libmosquitto's own loop completes the connection
            // and the TLS handshake.
            const int rc = mosquitto_loop(client_, kLoopWaitMs, 1);
            const int connack = connackResult_.exchange(-1);
            if (connack >= 0) sawConnack_ = true;
            if (connack == 0) {
                everConnected_ = true;
                connectedAt_ = Clock::now();
                if (quickLosses_ < kQuickLossesForTakeover) lastProblem_.clear();
                LogLine(LogLevel::Notice, "connected to broker " + broker_.host + ":" +
                                              std::to_string(broker_.port) + " as " +
                                              broker_.clientId);
                AfterConnect();
            } else if (connack > 0) {
                if (IsFatalRefusal(connack, version5)) {
                    Fail("connection refused: " + RefusalText(connack, version5));
                    return;
                }
                NoteProblem("connection refused: " + RefusalText(connack, version5));
            }
            if (rc == MOSQ_ERR_SUCCESS && !socketLost_) continue;
            socketUp = false;
            connected_ = false;
            if (rc == MOSQ_ERR_TLS && !everConnected_) {
                Fail(TlsFailureText());
                return;
            }
            if (!sawConnack_)
                NoteProblem(ClosedBeforeConnackText(rc));
            else if (connack <= 0)
                NoteProblem(rc == MOSQ_ERR_ERRNO     ? std::string(std::strerror(errno))
                            : rc == MOSQ_ERR_SUCCESS ? std::string("connection lost")
                                                     : MosquittoErrorText(rc));
        }
        nextAttempt = Clock::now() + pause;
        pause = std::min<Clock::duration>(pause * 2, longestPause);
    }
    CloseCleanly();
}

void MqttSession::CloseCleanly() {
    if (!connected_) {
        std::lock_guard<std::mutex> lock(mutex_);
        closing_ = true;
        return;
    }
    // Everything the workers left (their last states and answers) goes out
    // before "offline"; the broker has up to 2 s to take it all.
    const auto deadline = Clock::now() + std::chrono::seconds(2);
    for (;;) {
        SendWaiting();
        bool drained;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            drained = store_.UnsentCount() == 0;
            if (drained) closing_ = true;
        }
        if (drained || Clock::now() >= deadline) break;
        if (mosquitto_loop(client_, kLoopWaitMs, 1) != MOSQ_ERR_SUCCESS) return;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        closing_ = true;
    }
    const auto writeDeadline = std::max(deadline, Clock::now() + std::chrono::seconds(1));
    while (mosquitto_want_write(client_) && Clock::now() < writeDeadline)
        if (mosquitto_loop(client_, kLoopWaitMs, 1) != MOSQ_ERR_SUCCESS) return;
    if (mosquitto_want_write(client_)) {
        // The broker takes nothing more: no "offline" and no DISCONNECT
        // after half a packet. Closing the connection makes the broker say
        // "offline" for us (the last will).
        LogLine(LogLevel::Warning, "broker " + broker_.host + ":" + std::to_string(broker_.port) +
                                       " took not all readings before the stop");
        return;
    }
    PublishNow(Message{statusTopic_, "offline", true, 1, ""});
    const auto offlineDeadline = std::max(deadline, Clock::now() + std::chrono::seconds(1));
    while (pending_ > 0 && Clock::now() < offlineDeadline)
        if (mosquitto_loop(client_, kLoopWaitMs, 1) != MOSQ_ERR_SUCCESS) return;
    mosquitto_disconnect(client_);
    for (int i = 0; i < 10 && mosquitto_loop(client_, kLoopWaitMs, 1) == MOSQ_ERR_SUCCESS; ++i) {
    }
    LogLine(LogLevel::Notice,
            "disconnected from broker " + broker_.host + ":" + std::to_string(broker_.port));
}

}  // namespace qmgw
