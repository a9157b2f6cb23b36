// The MQTT face: one session with the broker, the modules' readings,
// statuses and failures as retained topics (ModulePublisher), the commands
// from .../set and .../get topics handed to the core's command path, the
// answers on PREFIX/MODULE/result (and MQTT 5 response topics), the health
// message and Home Assistant discovery.
#pragma once

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/config.h"
#include "core/face_counts.h"
#include "core/gateway_core.h"
#include "core/module_sink.h"
#include "core/refusal_log.h"
#include "mqtt/health_info.h"
#include "mqtt/mqtt_session.h"
#include "mqtt/publisher.h"
#include "mqtt/state_store.h"
#include "mqtt/topics.h"

namespace qmgw {

// What the workers publish to: the session of the moment. While the session
// is replaced (a reload with new broker settings) messages wait here, up to
// a bound.
class Relay : public Publisher {
  public:
    void Publish(Message message) override;
    void Set(MqttSession* session);

  private:
    static constexpr std::size_t kMaxWaiting = 10000;
    std::mutex mutex_;
    MqttSession* session_ = nullptr;
    std::vector<Message> waiting_;
};

class MqttFace : public ModuleSinkFactory {
  public:
    MqttFace(GatewayCore& core, std::string version);
    ~MqttFace() override;

    // A face's counts for the health message; must outlive this face.
    void AddFaceCounts(const FaceCountSource* source) { faceCounts_.push_back(source); }

    // Connects for `config` (before the core's first Apply, so that the
    // sinks have their topics). Throws std::runtime_error for broker
    // settings that cannot be used.
    void Start(const Config& config);
    // Called every few hundred milliseconds by the program's loop: the
    // health message, and Home Assistant's configs once the memory of the
    // last run has had its chance to arrive.
    void Tick();
    // A reload, in two steps around the core's Apply. Before: a new
    // connection when the broker settings or the topic prefix changed.
    // Returns whether every module's sink must be made anew.
    bool BeforeApply(const Config& next);
    // After: the retained topics of modules removed are emptied, the
    // subscriptions follow the modules, and the discovery configs are
    // published again (those no longer configured emptied).
    void AfterApply(const ModuleChanges& changes);
    // After the core's Stop: the last health message, the session's last
    // states and answers, "offline", the disconnect; each module's counts logged.
    void Stop();

    bool Failed() const { return session_ && session_->Failed(); }
    // The supervisor's last sign of life: while the broker connection
    // stands (updated by Tick), or, with a supervisor topic, the last live
    // message on it.
    std::chrono::steady_clock::time_point SupervisorLastSeen() const { return supervisorSeen_; }
    std::string FatalError() const { return session_ ? session_->FatalError() : ""; }

    std::unique_ptr<ModuleSink> SinkFor(const ModuleConfig& module) override;

  private:
    std::unique_ptr<MqttSession> MakeSession(const Config& config);
    std::vector<std::string> Filters(const Config& config) const;
    void OnCommand(const IncomingCommand& incoming);
    // An answer from the face itself (a command refused before the core saw
    // it), on the result topic and, when given, the checked response topic.
    void Answer(const std::string& module, const std::string& responseTopic,
                const std::string& correlationData, const std::string& command,
                const std::optional<int>& code, const std::string& error);
    void LogRefusal(const std::string& module, const std::string& text);
    // Publishes the Home Assistant configs of `config` (none with discovery
    // off), empties the retained topics remembered (configs, module topics)
    // that are no longer among what `config` publishes, and remembers what
    // is there now. `old`: the topics the memory was kept under.
    void ReconcileRetained(const Config& config, const Topics& old);
    bool TakeDiscoveryMemory(const IncomingCommand& incoming);
    void PublishHealth();

    GatewayCore& core_;
    const std::string version_;
    Relay relay_;
    std::unique_ptr<MqttSession> session_;
    std::vector<const FaceCountSource*> faceCounts_;
    std::string started_;
    std::vector<ModuleHealth> lastHealth_;  // the counts last published, for the stop's log

    // Guards what OnCommand and SinkFor read (OnCommand runs on the
    // session's thread).
    mutable std::mutex mutex_;
    Config config_;
    Config previous_;  // during a reload: the configuration before it
    std::unique_ptr<Topics> topics_;
    std::map<std::string, std::shared_ptr<DeliveryCount>> delivery_;
    RefusalLog refusals_;
    std::set<std::string> retainedLogged_;

    // What Home Assistant configs are out there, by owner: read back from the
    // broker at start (until the first reconciliation), kept here after.
    std::mutex memoryMutex_;
    bool readingMemory_ = true;
    std::string memoryHead_;  // PREFIX/gateway/CLIENT_ID/discovery/ of the start
    std::string memoryClientId_;
    std::map<std::string, std::vector<std::string>> remembered_;

    // The program loop's timing (Tick).
    std::chrono::steady_clock::time_point startTime_{};
    std::chrono::steady_clock::time_point lastHealthAt_{};
    std::optional<std::chrono::steady_clock::time_point> discoveryDue_;
    bool discoveryDone_ = false;
    std::atomic<std::chrono::steady_clock::time_point> supervisorSeen_{};
};

}  // namespace qmgw
