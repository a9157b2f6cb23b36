/*
 * Keeps one connection to an MQTT broker alive on its own thread, and carries messages out and
 * commands in. Publish, called from other threads, only records into the store under a mutex and
 * wakes the thread through an eventfd; the session's thread takes the messages out and hands them
 * to libmosquitto. Run moves between waiting for a retry, connecting and serving, while the
 * callbacks note results in members that it reads after each loop call. Start begins the thread,
 * and Stop ends it after a clean goodbye if the session is connected.
 */
#include "mqtt_session.h"

#include <mosquitto.h>
#include <mqtt_protocol.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "log.h"

namespace qmgw {
namespace {

using Clock = std::chrono::steady_clock;

// Beyond this many messages handed to the client and not yet written (or
// acknowledged), new ones wait in the store (states as their topic's latest
// value).
constexpr long kMaxPending = 2000;
constexpr std::size_t kMaxWaitingAnswers = 1000;
// After a wake-up, messages that arrive within this time go out together:
// fewer wake-ups of the session's thread for a little latency.
constexpr auto kGatherTime = std::chrono::microseconds(1500);
// The first pause after a failure; Run doubles it up to the configured longest one.
constexpr auto kFirstRetryPause = std::chrono::milliseconds(500);
// Bounds each wait of the loop, so that a stop request is noticed soon.
constexpr int kLoopWaitMs = 50;

bool IsVersion5(const BrokerConfig& broker) { return broker.mqttVersion == 5; }

// Refusals that a retry cannot mend: the configuration must change.
bool IsFatalRefusal(int rc, bool version5) {
    // The two protocol versions number their refusals differently, so the same rc must be read by
    // the version in use. Codes not listed here are retried.
    if (version5)
        return rc == MQTT_RC_UNSUPPORTED_PROTOCOL_VERSION || rc == MQTT_RC_CLIENTID_NOT_VALID ||
               rc == MQTT_RC_BAD_USERNAME_OR_PASSWORD || rc == MQTT_RC_NOT_AUTHORIZED ||
               rc == MQTT_RC_BAD_AUTHENTICATION_METHOD || rc == MQTT_RC_BANNED;
    return rc == CONNACK_REFUSED_PROTOCOL_VERSION || rc == CONNACK_REFUSED_IDENTIFIER_REJECTED ||
           rc == CONNACK_REFUSED_BAD_USERNAME_PASSWORD || rc == CONNACK_REFUSED_NOT_AUTHORIZED;
}

std::string RefusalText(int rc, bool version5) {
    return version5 ? mosquitto_reason_string(rc) : mosquitto_connack_string(rc);
}

// Turns a failed setup call into an exception, so the constructor does not go on with a
// half-configured client.
void Check(int rc, const char* what) {
    if (rc != MOSQ_ERR_SUCCESS)
        throw std::runtime_error(std::string(what) + ": " + mosquitto_strerror(rc));
}

}  // namespace

MqttSession::MqttSession(const BrokerConfig& broker, std::string statusTopic,
                         std::vector<std::string> subscriptions, std::size_t maxTopics,
                         CommandHandler onCommand)
    : broker_(broker),
      statusTopic_(std::move(statusTopic)),
      subscriptions_(std::move(subscriptions)),
      onCommand_(std::move(onCommand)),
      store_(maxTopics, kMaxWaitingAnswers) {
    // Non-blocking, so reading a counter that is already zero cannot stall the session's thread.
    wakeFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wakeFd_ < 0) throw std::runtime_error(std::string("eventfd: ") + std::strerror(errno));
    // The true asks for a clean session: the broker keeps no subscriptions for us, which is why
    // AfterConnect subscribes each time. The this pointer comes back to the callbacks as self.
    client_ = mosquitto_new(broker_.clientId.c_str(), true, this);
    if (!client_) throw std::runtime_error("cannot create the MQTT client");
    // Only the session's thread touches the client: the workers hand their
    // messages over through the store.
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
    // Must be set before connecting, as the will travels in the CONNECT packet. The broker
    // publishes it, retained, when the connection ends without a DISCONNECT.
    Check(mosquitto_will_set(client_, statusTopic_.c_str(), static_cast<int>(std::strlen(offline)),
                             offline, 1, true),
          "last will");
    mosquitto_connect_v5_callback_set(client_, &MqttSession::OnConnect);
    mosquitto_disconnect_v5_callback_set(client_, &MqttSession::OnDisconnect);
    mosquitto_message_v5_callback_set(client_, &MqttSession::OnMessage);
    mosquitto_publish_v5_callback_set(client_, &MqttSession::OnPublish);
    mosquitto_log_callback_set(client_, &MqttSession::OnLog);
}

// The thread uses both the client and the eventfd, so it must have ended before they are released.
MqttSession::~MqttSession() {
    Stop();
    mosquitto_destroy(client_);
    close(wakeFd_);
}

// Returns a copy under the lock, since Fail writes the text on the session's thread.
std::string MqttSession::FatalError() const {
    std::lock_guard<std::mutex> lock(errorMutex_);
    return fatalError_;
}

void MqttSession::Start() {
    thread_ = std::thread([this] { Run(); });
}

// Blocks until Run has noticed the flag and finished CloseCleanly. A second call finds nothing to
// join. It must not be called from the command handler, which runs on the thread being joined.
void MqttSession::Stop() {
    stopRequested_ = true;
    if (thread_.joinable()) thread_.join();
}

// --- callbacks: they run inside mosquitto_loop on the session's thread and
// only note what happened; the loop acts on it afterwards.

void MqttSession::OnConnect(mosquitto*, void* self, int rc, int, const mosquitto_property*) {
    // Run takes this value with an exchange for -1, which stands for no answer yet; 0 is an
    // accepted connection.
    static_cast<MqttSession*>(self)->connackResult_ = rc;
}

void MqttSession::OnDisconnect(mosquitto*, void* self, int, const mosquitto_property*) {
    static_cast<MqttSession*>(self)->socketLost_ = true;
}

void MqttSession::OnPublish(mosquitto*, void* self, int, int, const mosquitto_property*) {
    // Called for QoS 0 once the message is written, and for QoS 1 once the broker has acknowledged
    // it; PublishNow does the matching increment.
    --static_cast<MqttSession*>(self)->pending_;
}

void MqttSession::OnLog(mosquitto*, void* self, int level, const char* text) {
    // Kept to explain a failed TLS handshake; libmosquitto logs no secrets.
    if (level & MOSQ_LOG_ERR) static_cast<MqttSession*>(self)->lastLibraryError_ = text ? text : "";
}

// Copies topic, payload and the two version 5 reply properties into a command, since the message
// belongs to the library and is gone after the callback. The handler runs on the session's thread,
// so a slow one holds up all traffic.
void MqttSession::OnMessage(mosquitto*, void* self, const mosquitto_message* message,
                            const mosquitto_property* props) {
    auto* session = static_cast<MqttSession*>(self);
    IncomingCommand command;
    command.topic = message->topic ? message->topic : "";
    if (message->payload && message->payloadlen > 0)
        command.payload.assign(static_cast<const char*>(message->payload),
                               static_cast<std::size_t>(message->payloadlen));
    char* responseTopic = nullptr;
    // The library allocates the string it returns, so it is freed here once copied. Without the
    // property the call gives null and the block is skipped.
    if (mosquitto_property_read_string(props, MQTT_PROP_RESPONSE_TOPIC, &responseTopic, false)) {
        command.responseTopic = responseTopic;
        std::free(responseTopic);
    }
    void* correlation = nullptr;
    std::uint16_t length = 0;
    if (mosquitto_property_read_binary(props, MQTT_PROP_CORRELATION_DATA, &correlation, &length,
                                       false)) {
        // Copied by length, as correlation data is binary and may contain zero bytes.
        command.correlationData.assign(static_cast<const char*>(correlation), length);
        std::free(correlation);
    }
    session->onCommand_(command);
}

// --- publishing

void MqttSession::Publish(const Message& message) {
    // Read before Record adds the message, so only a message that finds nothing unsent causes a
    // wake-up.
    bool wake;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Once CloseCleanly has begun, messages are dropped, so that none can follow the final
        // "offline".
        if (closing_) return;
        wake = store_.UnsentCount() == 0;
        if (!store_.Record(message) && !droppedLogged_) {
            // Logged once only, so that a long outage does not fill the log.
            droppedLogged_ = true;
            LogLine(message.retain ? "more topics than can be kept; dropping " + message.topic
                                   : "more than " + std::to_string(kMaxWaitingAnswers) +
                                         " answers waiting for the broker; dropping the oldest");
        }
    }
    // One wake-up for a burst: the first message of it wakes the thread.
    if (wake && connected_) {
        // An eventfd takes exactly eight bytes. While disconnected no wake-up is needed, because
        // AfterConnect empties the store itself.
        const std::uint64_t one = 1;
        if (write(wakeFd_, &one, sizeof one) < 0) {
            // The counter cannot overflow in practice; a failed wake-up is
            // made up for by the next poll timeout.
        }
    }
}

// Hands one message to the client; only the session's thread may call it. False means the client
// did not take the message, which is then not counted as pending.
bool MqttSession::PublishNow(const Message& message) {
    mosquitto_property* props = nullptr;
    if (IsVersion5(broker_) && !message.correlationData.empty())
        mosquitto_property_add_binary(&props, MQTT_PROP_CORRELATION_DATA,
                                      message.correlationData.data(),
                                      static_cast<std::uint16_t>(std::min<std::size_t>(
                                          message.correlationData.size(), 65535)));
    // The cut to 65535 bytes above is needed because the property's length has 16 bits.
    const int rc = mosquitto_publish_v5(client_, nullptr, message.topic.c_str(),
                                        static_cast<int>(message.payload.size()),
                                        message.payload.data(), message.qos, message.retain, props);
    // The list stays ours whether or not the publish succeeded; with no properties it is null and
    // this does nothing.
    mosquitto_property_free_all(&props);
    if (rc != MOSQ_ERR_SUCCESS) return false;
    ++pending_;
    return true;
}

// Runs after every accepted connection. "online" goes out before the stored messages, replacing
// the retained "offline" that the will may have left, and connected_ is set last, so Run starts
// serving only when this is done.
void MqttSession::AfterConnect() {
    for (const std::string& filter : subscriptions_)
        mosquitto_subscribe(client_, nullptr, filter.c_str(), 1);
    // The count belongs to the connection before; leftovers that nobody acknowledges would
    // otherwise hold SendWaiting back.
    pending_ = 0;
    PublishNow(Message{statusTopic_, "online", true, 1, ""});
    std::vector<Message> all;
    {
        // Held only while the messages are taken out, so that workers in Publish do not wait for
        // the sending.
        std::lock_guard<std::mutex> lock(mutex_);
        all = store_.TakeAllForReconnect();
    }
    for (const Message& message : all) PublishNow(message);
    connected_ = true;
}

void MqttSession::SendWaiting() {
    // Tested once per call, not per message, so one large batch can carry the count beyond the
    // limit.
    if (pending_ > kMaxPending) return;  // the rest waits in the store
    std::vector<Message> waiting;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (store_.UnsentCount() == 0) return;
        waiting = store_.TakeUnsent();
    }
    // A message that fails here fails because the connection is going: the
    // states go out again after the reconnect.
    for (const Message& message : waiting) PublishNow(message);
}

// One round of a live connection: wait, send, read, write, housekeeping. False means that the
// connection is over and Run must reconnect.
bool MqttSession::ServeConnection() {
    const int socket = mosquitto_socket(client_);
    if (socket < 0) return false;
    // POLLOUT is asked for only when the client has something to write; a socket is writable
    // nearly all the time, and poll would otherwise return at once, round after round.
    pollfd fds[2] = {
        {socket, static_cast<short>(POLLIN | (mosquitto_want_write(client_) ? POLLOUT : 0)), 0},
        {wakeFd_, POLLIN, 0}};
    // The 100 ms limit lets keepalive and stop requests be served on a quiet connection. After
    // EINTR the revents are still zero, so the round goes on without reading.
    if (poll(fds, 2, 100) < 0 && errno != EINTR) return false;
    if (fds[1].revents & POLLIN) {
        std::uint64_t count;
        // Reading sets the counter back to zero, so several wake-ups collapse into one.
        if (read(wakeFd_, &count, sizeof count) < 0) {
            // Nothing to read: another wake-up took it.
        }
        std::this_thread::sleep_for(kGatherTime);
    }
    // Called in every round, not only after a wake-up: this picks up messages held back by the
    // pending limit or recorded while connected_ was still false.
    SendWaiting();
    // Errors and hang-ups go to the read call as well, which then reports the loss.
    if (fds[0].revents & (POLLIN | POLLERR | POLLHUP))
        if (mosquitto_loop_read(client_, 1) != MOSQ_ERR_SUCCESS) return false;
    // Asked anew, since SendWaiting and the read may have queued output after the poll was set up.
    if (mosquitto_want_write(client_) && mosquitto_loop_write(client_, 1) != MOSQ_ERR_SUCCESS)
        return false;
    if (mosquitto_loop_misc(client_) != MOSQ_ERR_SUCCESS) return false;
    return !socketLost_;
}

// --- the connection's life

void MqttSession::NoteProblem(const std::string& problem) {
    // Once per change: a broker that stays away is not logged every retry.
    if (problem == lastProblem_) return;
    // Run clears this on a successful connection, so the same problem is logged again if it
    // returns later.
    lastProblem_ = problem;
    LogLine("broker " + broker_.host + ":" + std::to_string(broker_.port) + ": " + problem +
            "; retrying with a growing pause");
}

void MqttSession::Fail(const std::string& error) {
    {
        std::lock_guard<std::mutex> lock(errorMutex_);
        fatalError_ = "broker " + broker_.host + ":" + std::to_string(broker_.port) + ": " + error;
    }
    // Set after the text, so that whoever sees the flag finds the reason in FatalError.
    failed_ = true;
}

// Each pass handles one of three states: no socket (wait, then try), connected (serve), or
// connecting (drive the handshake until the broker answers). Passes that went well use continue;
// failures fall through to the end of the loop, which schedules the next attempt. A fatal error
// returns at once.
void MqttSession::Run() {
    const bool version5 = IsVersion5(broker_);
    const auto longestPause = std::chrono::seconds(broker_.reconnectDelayMaxSeconds);
    auto pause = std::chrono::duration_cast<Clock::duration>(kFirstRetryPause);
    Clock::time_point nextAttempt = Clock::now();
    bool socketUp = false, started = false;

    while (!stopRequested_) {
        if (!socketUp) {
            if (Clock::now() < nextAttempt) {
                // Sleeps in slices of at most 50 ms, so that a stop request need not wait out a
                // long pause.
                std::this_thread::sleep_for(std::min<Clock::duration>(
                    nextAttempt - Clock::now(), std::chrono::milliseconds(kLoopWaitMs)));
                continue;
            }
            // What the previous attempt left behind must not be taken for the outcome of this one.
            connackResult_ = -1;
            socketLost_ = false;
            lastLibraryError_.clear();
            // The first call gives the client host, port and keepalive; the reconnect reuses them.
            const int rc = started
                               ? mosquitto_reconnect_async(client_)
                               : mosquitto_connect_async(client_, broker_.host.c_str(),
                                                         broker_.port, broker_.keepaliveSeconds);
            started = true;
            if (rc == MOSQ_ERR_SUCCESS) {
                socketUp = true;
                continue;
            }
            // Before the first success a TLS error is taken for a configuration problem and ends
            // the session; after one it is retried like any other loss.
            if (rc == MOSQ_ERR_TLS && !everConnected_) {
                Fail("TLS failed: " + (lastLibraryError_.empty()
                                           ? std::string(mosquitto_strerror(rc))
                                           : lastLibraryError_));
                return;
            }
            NoteProblem(rc == MOSQ_ERR_ERRNO ? std::strerror(errno) : mosquitto_strerror(rc));
        } else if (connected_) {
            if (ServeConnection()) continue;
            // The order to reconnect: with connected_ false, Publish only stores, and the store
            // goes out after the next accepted connection.
            socketUp = false;
            connected_ = false;
            NoteProblem("connection lost");
        } else {
            // Connecting: libmosquitto's own loop completes the connection
            // and the TLS handshake.
            const int rc = mosquitto_loop(client_, kLoopWaitMs, 1);
            // The exchange takes the answer exactly once, so a later pass does not act on it
            // again.
            const int connack = connackResult_.exchange(-1);
            if (connack == 0) {
                // Only an accepted connection resets the pause; an open socket alone does not, so
                // a broker that keeps refusing is asked ever less often.
                pause = std::chrono::duration_cast<Clock::duration>(kFirstRetryPause);
                everConnected_ = true;
                lastProblem_.clear();
                LogLine("connected to broker " + broker_.host + ":" + std::to_string(broker_.port) +
                        " as " + broker_.clientId);
                AfterConnect();
            } else if (connack > 0) {
                if (IsFatalRefusal(connack, version5)) {
                    Fail("connection refused: " + RefusalText(connack, version5));
                    return;
                }
                NoteProblem("connection refused: " + RefusalText(connack, version5));
            }
            // Also the way on after a refusal that can be retried: the loop runs until the library
            // reports the closed connection.
            if (rc == MOSQ_ERR_SUCCESS && !socketLost_) continue;
            socketUp = false;
            connected_ = false;
            if (rc == MOSQ_ERR_TLS && !everConnected_) {
                Fail("TLS failed: " + (lastLibraryError_.empty()
                                           ? std::string(mosquitto_strerror(rc))
                                           : lastLibraryError_));
                return;
            }
            // A refusal in this same pass has already been noted, with a better text than the loss
            // that follows it.
            if (connack <= 0)
                NoteProblem(rc == MOSQ_ERR_ERRNO     ? std::string(std::strerror(errno))
                            : rc == MOSQ_ERR_SUCCESS ? std::string("connection lost")
                                                     : std::string(mosquitto_strerror(rc)));
        }
        // With a longest pause of 3 s, the waits are 0.5, 1, 2, 3 and 3 s.
        nextAttempt = Clock::now() + pause;
        pause = std::min<Clock::duration>(pause * 2, longestPause);
    }
    CloseCleanly();
}

// Runs on the session's thread after a stop request, as the last use of the connection.
void MqttSession::CloseCleanly() {
    {
        // Publish tests closing_ under the same mutex, so after this block the store receives
        // nothing more.
        std::lock_guard<std::mutex> lock(mutex_);
        closing_ = true;
    }
    if (!connected_) return;
    SendWaiting();
    // Sent explicitly, because a broker discards the will when the client disconnects properly.
    PublishNow(Message{statusTopic_, "offline", true, 1, ""});
    // Give the broker up to 2 s to take "offline" and what came before it.
    const auto deadline = Clock::now() + std::chrono::seconds(2);
    while (pending_ > 0 && Clock::now() < deadline)
        if (mosquitto_loop(client_, kLoopWaitMs, 1) != MOSQ_ERR_SUCCESS) return;
    mosquitto_disconnect(client_);
    // Up to ten rounds of 50 ms to get the DISCONNECT written; an error, as when the socket has
    // closed, ends it sooner.
    for (int i = 0; i < 10 && mosquitto_loop(client_, kLoopWaitMs, 1) == MOSQ_ERR_SUCCESS; ++i) {
    }
    LogLine("disconnected from broker " + broker_.host + ":" + std::to_string(broker_.port));
}

}  // namespace qmgw
