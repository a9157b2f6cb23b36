#include "mqtt_session.h"

#include <mosquitto.h>
#include <mqtt_protocol.h>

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
// acknowledged), new ones wait in the store as their topic's latest value.
constexpr long kMaxPending = 2000;
constexpr auto kFirstRetryPause = std::chrono::milliseconds(500);
constexpr int kLoopWaitMs = 50;

bool IsVersion5(const BrokerConfig& broker) { return broker.mqttVersion == 5; }

// Refusals that a retry cannot mend: the configuration must change.
bool IsFatalRefusal(int rc, bool version5) {
    if (version5) return rc == MQTT_RC_UNSUPPORTED_PROTOCOL_VERSION || rc == MQTT_RC_CLIENTID_NOT_VALID ||
                         rc == MQTT_RC_BAD_USERNAME_OR_PASSWORD || rc == MQTT_RC_NOT_AUTHORIZED ||
                         rc == MQTT_RC_BAD_AUTHENTICATION_METHOD || rc == MQTT_RC_BANNED;
    return rc == CONNACK_REFUSED_PROTOCOL_VERSION || rc == CONNACK_REFUSED_IDENTIFIER_REJECTED ||
           rc == CONNACK_REFUSED_BAD_USERNAME_PASSWORD || rc == CONNACK_REFUSED_NOT_AUTHORIZED;
}

std::string RefusalText(int rc, bool version5) {
    return version5 ? mosquitto_reason_string(rc) : mosquitto_connack_string(rc);
}

void Check(int rc, const char* what) {
    if (rc != MOSQ_ERR_SUCCESS) throw std::runtime_error(std::string(what) + ": " + mosquitto_strerror(rc));
}

}  // namespace

MqttSession::MqttSession(const BrokerConfig& broker, std::string statusTopic, std::vector<std::string> subscriptions,
                         std::size_t maxTopics, CommandHandler onCommand)
    : broker_(broker), statusTopic_(std::move(statusTopic)), subscriptions_(std::move(subscriptions)),
      onCommand_(std::move(onCommand)), store_(maxTopics) {
    client_ = mosquitto_new(broker_.clientId.c_str(), true, this);
    if (!client_) throw std::runtime_error("cannot create the MQTT client");
    Check(mosquitto_threaded_set(client_, true), "MQTT client");
    Check(mosquitto_int_option(client_, MOSQ_OPT_PROTOCOL_VERSION,
                               IsVersion5(broker_) ? MQTT_PROTOCOL_V5 : MQTT_PROTOCOL_V311),
          "MQTT protocol version");
    if (!broker_.username.empty())
        Check(mosquitto_username_pw_set(client_, broker_.username.c_str(),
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
    Check(mosquitto_will_set(client_, statusTopic_.c_str(), static_cast<int>(std::strlen(offline)), offline, 1, true),
          "last will");
    mosquitto_connect_v5_callback_set(client_, &MqttSession::OnConnect);
    mosquitto_disconnect_v5_callback_set(client_, &MqttSession::OnDisconnect);
    mosquitto_message_v5_callback_set(client_, &MqttSession::OnMessage);
    mosquitto_publish_v5_callback_set(client_, &MqttSession::OnPublish);
    mosquitto_log_callback_set(client_, &MqttSession::OnLog);
}

MqttSession::~MqttSession() {
    Stop();
    mosquitto_destroy(client_);
}

std::string MqttSession::FatalError() const {
    std::lock_guard<std::mutex> lock(errorMutex_);
    return fatalError_;
}

void MqttSession::Start() { thread_ = std::thread([this] { Run(); }); }

void MqttSession::Stop() {
    stopRequested_ = true;
    if (thread_.joinable()) thread_.join();
}

// --- callbacks: they run inside mosquitto_loop on the session's thread and
// only note what happened; the loop acts on it afterwards.

void MqttSession::OnConnect(mosquitto*, void* self, int rc, int, const mosquitto_property*) {
    static_cast<MqttSession*>(self)->connackResult_ = rc;
}

void MqttSession::OnDisconnect(mosquitto*, void* self, int, const mosquitto_property*) {
    static_cast<MqttSession*>(self)->socketLost_ = true;
}

void MqttSession::OnPublish(mosquitto*, void* self, int, int, const mosquitto_property*) {
    --static_cast<MqttSession*>(self)->pending_;
}

void MqttSession::OnLog(mosquitto*, void* self, int level, const char* text) {
    // Kept to explain a failed TLS handshake; libmosquitto logs no secrets.
    if (level & MOSQ_LOG_ERR) static_cast<MqttSession*>(self)->lastLibraryError_ = text ? text : "";
}

void MqttSession::OnMessage(mosquitto*, void* self, const mosquitto_message* message, const mosquitto_property* props) {
    auto* session = static_cast<MqttSession*>(self);
    IncomingCommand command;
    command.topic = message->topic ? message->topic : "";
    if (message->payload && message->payloadlen > 0)
        command.payload.assign(static_cast<const char*>(message->payload), static_cast<std::size_t>(message->payloadlen));
    char* responseTopic = nullptr;
    if (mosquitto_property_read_string(props, MQTT_PROP_RESPONSE_TOPIC, &responseTopic, false)) {
        command.responseTopic = responseTopic;
        std::free(responseTopic);
    }
    void* correlation = nullptr;
    std::uint16_t length = 0;
    if (mosquitto_property_read_binary(props, MQTT_PROP_CORRELATION_DATA, &correlation, &length, false)) {
        command.correlationData.assign(static_cast<const char*>(correlation), length);
        std::free(correlation);
    }
    session->onCommand_(command);
}

// --- publishing

void MqttSession::Publish(const Message& message) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (closing_) return;
    if (connected_ && pending_ < kMaxPending && PublishNow(message)) {
        store_.Record(message, true);
        return;
    }
    if (!store_.Record(message, false) && !droppedLogged_) {
        droppedLogged_ = true;
        LogLine("more topics than can be kept while the broker is away; dropping " + message.topic);
    }
}

bool MqttSession::PublishNow(const Message& message) {
    mosquitto_property* props = nullptr;
    if (IsVersion5(broker_) && !message.correlationData.empty())
        mosquitto_property_add_binary(&props, MQTT_PROP_CORRELATION_DATA, message.correlationData.data(),
                                      static_cast<std::uint16_t>(std::min<std::size_t>(message.correlationData.size(), 65535)));
    const int rc = mosquitto_publish_v5(client_, nullptr, message.topic.c_str(), static_cast<int>(message.payload.size()),
                                        message.payload.data(), message.qos, message.retain, props);
    mosquitto_property_free_all(&props);
    if (rc != MOSQ_ERR_SUCCESS) return false;
    ++pending_;
    return true;
}

void MqttSession::AfterConnect() {
    for (const std::string& filter : subscriptions_)
        mosquitto_subscribe(client_, nullptr, filter.c_str(), 1);
    std::lock_guard<std::mutex> lock(mutex_);
    connected_ = true;
    pending_ = 0;
    PublishNow(Message{statusTopic_, "online", true, 1, ""});
    for (const Message& message : store_.TakeAllForReconnect())
        if (!PublishNow(message)) store_.Record(message, false);
}

void MqttSession::FlushUnsent() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!connected_ || pending_ > kMaxPending / 2 || store_.UnsentCount() == 0) return;
    for (const Message& message : store_.TakeUnsent())
        if (!PublishNow(message)) store_.Record(message, false);
}

// --- the connection's life

void MqttSession::NoteProblem(const std::string& problem) {
    // Once per change: a broker that stays away is not logged every retry.
    if (problem == lastProblem_) return;
    lastProblem_ = problem;
    LogLine("broker " + broker_.host + ":" + std::to_string(broker_.port) + ": " + problem +
            "; retrying with a growing pause");
}

void MqttSession::Fail(const std::string& error) {
    {
        std::lock_guard<std::mutex> lock(errorMutex_);
        fatalError_ = "broker " + broker_.host + ":" + std::to_string(broker_.port) + ": " + error;
    }
    failed_ = true;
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
                std::this_thread::sleep_for(std::min<Clock::duration>(nextAttempt - Clock::now(), std::chrono::milliseconds(kLoopWaitMs)));
                continue;
            }
            connackResult_ = -1;
            socketLost_ = false;
            lastLibraryError_.clear();
            const int rc = started ? mosquitto_reconnect_async(client_)
                                   : mosquitto_connect_async(client_, broker_.host.c_str(), broker_.port,
                                                             broker_.keepaliveSeconds);
            started = true;
            if (rc == MOSQ_ERR_SUCCESS) {
                socketUp = true;
                continue;
            }
            if (rc == MOSQ_ERR_TLS && !everConnected_) {
                Fail("TLS failed: " + (lastLibraryError_.empty() ? std::string(mosquitto_strerror(rc)) : lastLibraryError_));
                return;
            }
            NoteProblem(rc == MOSQ_ERR_ERRNO ? std::strerror(errno) : mosquitto_strerror(rc));
        } else {
            const int rc = mosquitto_loop(client_, kLoopWaitMs, 1);
            const int connack = connackResult_.exchange(-1);
            if (connack == 0) {
                pause = std::chrono::duration_cast<Clock::duration>(kFirstRetryPause);
                everConnected_ = true;
                lastProblem_.clear();
                LogLine("connected to broker " + broker_.host + ":" + std::to_string(broker_.port) + " as " +
                        broker_.clientId);
                AfterConnect();
            } else if (connack > 0) {
                if (IsFatalRefusal(connack, version5)) {
                    Fail("connection refused: " + RefusalText(connack, version5));
                    return;
                }
                NoteProblem("connection refused: " + RefusalText(connack, version5));
            }
            if (rc == MOSQ_ERR_SUCCESS && !socketLost_) {
                FlushUnsent();
                continue;
            }
            socketUp = false;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                connected_ = false;
            }
            if (rc == MOSQ_ERR_TLS && !everConnected_) {
                Fail("TLS failed: " + (lastLibraryError_.empty() ? std::string(mosquitto_strerror(rc)) : lastLibraryError_));
                return;
            }
            if (connack <= 0)
                NoteProblem(rc == MOSQ_ERR_ERRNO ? std::string(std::strerror(errno))
                            : rc == MOSQ_ERR_SUCCESS ? std::string("connection lost")
                                                     : std::string(mosquitto_strerror(rc)));
        }
        nextAttempt = Clock::now() + pause;
        pause = std::min<Clock::duration>(pause * 2, longestPause);
    }
    CloseCleanly();
}

void MqttSession::CloseCleanly() {
    bool connected;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        closing_ = true;
        connected = connected_;
        if (connected) PublishNow(Message{statusTopic_, "offline", true, 1, ""});
    }
    if (!connected) return;
    // Give the broker up to 2 s to take "offline" and what came before it.
    const auto deadline = Clock::now() + std::chrono::seconds(2);
    while (pending_ > 0 && Clock::now() < deadline)
        if (mosquitto_loop(client_, kLoopWaitMs, 1) != MOSQ_ERR_SUCCESS) return;
    mosquitto_disconnect(client_);
    for (int i = 0; i < 10 && mosquitto_loop(client_, kLoopWaitMs, 1) == MOSQ_ERR_SUCCESS; ++i) {
    }
    LogLine("disconnected from broker " + broker_.host + ":" + std::to_string(broker_.port));
}

}  // namespace qmgw
