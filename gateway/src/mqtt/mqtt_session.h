// The gateway's one connection to its broker (libmosquitto), run on a thread
// of its own: connects and reconnects with a growing pause, publishes the
// retained states again after every reconnect, holds only the latest message
// per topic while the broker is away, checks what the broker granted of its
// subscriptions, hands incoming commands on, and says "offline" before a
// clean stop (the broker says it for us otherwise, as our last will).
#pragma once

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/config.h"
#include "core/face_counts.h"
#include "mqtt/publisher.h"
#include "mqtt/state_store.h"

struct mosquitto;
struct mosquitto_message;
typedef struct mqtt5__property mosquitto_property;

namespace qmgw {

// The largest MQTT packet the gateway takes (MQTT 5 tells the broker in
// CONNECT, so that it never delivers a bigger one): a command's payload is at
// most 128 bytes, and its topic, response topic and correlation data fit with
// room to spare.
constexpr std::uint32_t kMaxIncomingPacket = 4096;

struct IncomingCommand {
    std::string topic;
    std::string payload;
    bool retained = false;        // the broker kept it: a command of the past
    std::string responseTopic;    // MQTT 5 only
    std::string correlationData;  // MQTT 5 only
    // MQTT 5 message expiry: the moment after which it must not be carried out.
    std::optional<std::chrono::steady_clock::time_point> expires;
};

class MqttSession : public Publisher, public FaceCountSource {
  public:
    using CommandHandler = std::function<void(const IncomingCommand&)>;

    // `subscriptions` are the command filters; `maxTopics` bounds what is
    // kept while the broker is away. Throws std::runtime_error when the
    // client cannot be set up (for instance unusable TLS files).
    MqttSession(const BrokerConfig& broker, std::string statusTopic,
                std::vector<std::string> subscriptions, std::size_t maxTopics,
                CommandHandler onCommand);
    ~MqttSession() override;
    MqttSession(const MqttSession&) = delete;
    MqttSession& operator=(const MqttSession&) = delete;

    void Publish(Message message) override;

    void Start();
    // Sends what waits, publishes "offline", disconnects and ends the thread
    // (bounded wait).
    void Stop();
    // Changes the command subscriptions while running (after a reload).
    void SetSubscriptions(std::vector<std::string> subscriptions);
    // Every retained state kept, for a session that takes over from this one.
    std::vector<Message> RetainedStates();
    // The command filters that the broker refused on this connection.
    std::vector<std::string> RefusedSubscriptions();
    // True once after the broker answered every subscription of a
    // connection, or a refusal went away: time to show the refusals.
    bool TakeSubscriptionsSettled() { return subscriptionsSettled_.exchange(false); }

    // Set once the thread has ended by itself, for a fault that retrying
    // cannot mend (refused credentials, a server certificate that does not
    // verify); FatalError() says which.
    bool Failed() const { return failed_; }
    // Whether the broker has accepted the connection and it still stands.
    bool Connected() const { return connected_; }
    std::string FatalError() const;

    // For the health message: "mqtt", with connections made, connections
    // lost, and messages not sent because the broker would not take them.
    std::string FaceName() const override { return "mqtt"; }
    std::vector<std::pair<std::string, std::uint64_t>> Counts() const override;

  private:
    static void OnConnect(mosquitto*, void* self, int rc, int flags, const mosquitto_property*);
    static void OnDisconnect(mosquitto*, void* self, int rc, const mosquitto_property*);
    static void OnMessage(mosquitto*, void* self, const mosquitto_message* message,
                          const mosquitto_property* props);
    static void OnPublish(mosquitto*, void* self, int mid, int reasonCode,
                          const mosquitto_property*);
    static void OnSubscribe(mosquitto*, void* self, int mid, int count, const int* granted,
                            const mosquitto_property*);
    static void OnLog(mosquitto*, void* self, int level, const char* text);

    void Run();
    int Connect(bool first);
    // While connected: waits for the socket or for new messages, sends and
    // receives. False when the connection is lost.
    bool ServeConnection();
    bool PublishNow(const Message& message);  // on the session's thread
    void AfterConnect();
    void Subscribe(const std::string& filter);
    void ApplySubscriptionChanges();
    void NoteSettled();
    // Publishes what waits in the store.
    void SendWaiting();
    // Writes what libmosquitto has queued. False when the connection failed.
    bool WriteOut();
    void NoteLoss(const std::string& what);
    void NoteProblem(const std::string& problem);
    // A message the broker would not take (beyond its maximum packet size,
    // retained to a broker without retained messages): counted, logged once
    // per limit of the broker.
    enum class Unsendable { TooLarge, RetainNotAvailable };
    void NoteUnsendable(const Message& message, Unsendable why);
    // Why a connection closed before the broker answered the CONNECT.
    std::string ClosedBeforeConnackText(int rc) const;
    void Fail(const std::string& error);
    std::string TlsFailureText() const;
    void CloseCleanly();

    BrokerConfig broker_;
    std::string statusTopic_;
    CommandHandler onCommand_;
    mosquitto* client_ = nullptr;

    std::mutex mutex_;  // guards store_, closing_, droppedLogged_, wanted_
    StateStore store_;
    bool closing_ = false;
    bool droppedLogged_ = false;
    std::vector<std::string> wanted_;  // the subscriptions asked for
    bool subscriptionsChanged_ = false;
    int wakeFd_ = -1;  // eventfd: new messages are waiting
    std::atomic<bool> connected_{false};
    std::atomic<bool> subscriptionsSettled_{false};

    // Session thread only.
    std::set<std::string> subscribed_;          // on this connection
    std::map<int, std::string> subscribeMids_;  // SUBSCRIBE id -> filter
    std::set<std::string> refused_;             // filters the broker refused
    std::chrono::steady_clock::time_point connectedAt_{};
    int quickLosses_ = 0;  // connections lost soon after they were made, in a row
    int disconnectReason_ = 0;
    bool sawConnack_ = false;
    // The broker's largest packet from its CONNACK (MQTT 5), for the log.
    std::uint32_t brokerMaxPacket_;
    // Readings handed to libmosquitto and not yet written, in order: counted
    // as sent when written; at a reconnect handed back to the store.
    struct InFlight {
        int mid;
        std::shared_ptr<DeliveryCount> delivery;
        std::string topic;
        std::uint64_t serial;
    };
    std::deque<InFlight> inFlight_;
    std::string unsendableLoggedFor_;  // the limit last logged

    std::atomic<std::uint64_t> connections_{0}, losses_{0}, unsendable_{0};
    std::atomic<long> pending_{0};  // published, not yet written (QoS 0) or acknowledged (QoS 1)
    std::atomic<int> connackResult_{-1};  // set by OnConnect: 0 accepted, else the reason
    std::atomic<bool> socketLost_{false};
    std::atomic<bool> stopRequested_{false};
    std::atomic<bool> failed_{false};
    mutable std::mutex errorMutex_;
    std::string fatalError_;
    std::string lastLibraryError_;
    std::string lastProblem_;
    bool everConnected_ = false;
    std::thread thread_;
};

}  // namespace qmgw
