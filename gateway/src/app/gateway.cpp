#include "app/gateway.h"

#include <signal.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>

#include "Qm_Nio.h"
#include "core/commands.h"
#include "core/config_reader.h"
#include "core/device_access.h"
#include "core/log.h"
#include "core/module_worker.h"
#include "core/reading_kinds.h"
#include "core/refusal_log.h"
#include "core/result_names.h"
#include "core/time_text.h"
#include "mqtt/health_info.h"
#include "mqtt/home_assistant.h"
#include "mqtt/mqtt_session.h"
#include "mqtt/topics.h"

namespace qmgw {
namespace {

// What the workers publish to: the session of the moment. While the session
// is replaced (a reload with new broker settings) messages wait here, up to
// a bound.
class Relay : public Publisher {
  public:
    void Publish(Message message) override {
        std::lock_guard<std::mutex> lock(mutex_);
        if (session_)
            session_->Publish(std::move(message));
        else if (waiting_.size() < kMaxWaiting)
            waiting_.push_back(std::move(message));
    }
    void Set(MqttSession* session) {
        std::lock_guard<std::mutex> lock(mutex_);
        session_ = session;
        if (!session_) return;
        for (Message& message : waiting_) session_->Publish(std::move(message));
        waiting_.clear();
    }

  private:
    static constexpr std::size_t kMaxWaiting = 10000;
    std::mutex mutex_;
    MqttSession* session_ = nullptr;
    std::vector<Message> waiting_;
};

// How long after the broker answered the subscriptions the memory of the
// last run's Home Assistant configs is waited for, and the bound from the start.
constexpr std::chrono::milliseconds kDiscoveryMemoryWait{1000};
constexpr std::chrono::seconds kDiscoveryMemoryBound{10};

class Gateway {
  public:
    Gateway(Config config, std::string path) : config_(std::move(config)), path_(std::move(path)) {}
    int Run();

  private:
    std::unique_ptr<MqttSession> MakeSession(const Config& config);
    std::vector<std::string> Filters(const Config& config) const;
    std::unique_ptr<ModuleWorker> MakeWorker(const ModuleConfig& module, const Config& config);
    void OnCommand(const IncomingCommand& incoming);
    void Answer(const std::string& module, const IncomingCommand& incoming,
                const std::string& commandName, const std::optional<int>& code,
                const std::string& error, bool toResponseTopic = true);
    void LogRefusal(const std::string& module, const std::string& text);
    void Reload();
    void ClearRetained(const ModuleConfig& module, const Topics& topics, bool readings = true);
    // Publishes the Home Assistant configs of `config` (none with discovery
    // off), empties those remembered that are no longer among them, and
    // remembers what is there now. `old`: the topics the memory was kept under.
    void ReconcileDiscovery(const Config& config, const Topics& old);
    bool TakeDiscoveryMemory(const IncomingCommand& incoming);
    void PublishHealth();
    void Stop();

    Config config_;
    const std::string path_;
    const std::string started_ = IsoTime(std::chrono::system_clock::now());
    LibraryDeviceAccess device_;
    Relay relay_;
    std::unique_ptr<Topics> topics_;
    std::unique_ptr<MqttSession> session_;

    // Guards what OnCommand reads (it runs on the session's thread).
    std::mutex routeMutex_;
    std::map<std::string, std::unique_ptr<ModuleWorker>> workers_;
    std::string responsePrefix_;
    bool accepting_ = true;
    RefusalLog refusals_;
    std::set<std::string> retainedLogged_;

    // What Home Assistant configs are out there, by owner: read back from the
    // broker at start (until the first reconciliation), kept here after.
    std::mutex memoryMutex_;
    bool readingMemory_ = true;
    std::string memoryHead_;  // PREFIX/gateway/CLIENT_ID/discovery/ of the start
    std::string memoryClientId_;
    std::map<std::string, std::vector<std::string>> remembered_;
};

std::vector<std::string> Gateway::Filters(const Config& config) const {
    const Topics topics(config.topicPrefix);
    // The memory of the Home Assistant configs published before.
    std::vector<std::string> filters = {topics.DiscoveryMemory(config.broker.clientId, "+")};
    for (const ModuleConfig& module : config.modules)
        for (const std::string& filter : topics.CommandFilters(module)) filters.push_back(filter);
    return filters;
}

std::unique_ptr<MqttSession> Gateway::MakeSession(const Config& config) {
    const Topics topics(config.topicPrefix);
    return std::make_unique<MqttSession>(
        config.broker, topics.GatewayStatus(config.broker.clientId), Filters(config),
        64 + config.modules.size() * 48,
        [this](const IncomingCommand& incoming) { OnCommand(incoming); });
}

std::unique_ptr<ModuleWorker> Gateway::MakeWorker(const ModuleConfig& module,
                                                  const Config& config) {
    return std::make_unique<ModuleWorker>(module, *topics_, config.offlineAfter, device_, relay_,
                                          std::chrono::seconds(5), config.valueTopics);
}

void Gateway::Answer(const std::string& module, const IncomingCommand& incoming,
                     const std::string& commandName, const std::optional<int>& code,
                     const std::string& error, bool toResponseTopic) {
    const std::string answer = ResultPayload(commandName, std::nullopt, code, error);
    relay_.Publish(Message{topics_->Result(module), answer, false, 1, ""});
    if (toResponseTopic && !incoming.responseTopic.empty())
        relay_.Publish(Message{incoming.responseTopic, answer, false, 1, incoming.correlationData});
}

void Gateway::LogRefusal(const std::string& module, const std::string& text) {
    const std::string line = refusals_.Line(module, text, RefusalLog::Clock::now());
    if (!line.empty()) LogLine(LogLevel::Warning, line);
}

bool Gateway::TakeDiscoveryMemory(const IncomingCommand& incoming) {
    std::lock_guard<std::mutex> lock(memoryMutex_);
    // Only the memory left by an earlier run: after the first reconciliation
    // this run's own copy is the one that counts (the broker's copy that
    // comes back to us goes to the routing, which has no module "gateway").
    if (!readingMemory_ || incoming.topic.compare(0, memoryHead_.size(), memoryHead_) != 0)
        return false;
    const std::string owner = incoming.topic.substr(memoryHead_.size());
    if (owner.empty() || owner.find('/') != std::string::npos) return true;
    if (incoming.payload.empty())
        remembered_.erase(owner);
    else
        remembered_[owner] = RememberedConfigTopics(incoming.payload, memoryClientId_);
    return true;
}

void Gateway::OnCommand(const IncomingCommand& incoming) {
    std::lock_guard<std::mutex> lock(routeMutex_);
    if (TakeDiscoveryMemory(incoming)) return;
    std::string module, rest;
    if (!topics_->SplitModuleTopic(incoming.topic, module, rest)) return;
    const auto found = workers_.find(module);
    if (found == workers_.end()) return;  // not one of ours: ignored
    ModuleWorker& worker = *found->second;
    ParsedCommand parsed = ParseCommand(worker.Module(), rest, incoming.payload);
    if (parsed.ignored) return;
    const bool read = parsed.command && parsed.command->kind == Command::Kind::Read;
    // An empty payload is how a retained command is cleared; with MQTT 3.1.1
    // the broker passes it on to us without the retain flag, so every empty
    // payload of a /set is taken silently (it is no command anyway).
    if (incoming.payload.empty() && !read) return;
    // Only commands of the present: a retained one would run again at every
    // (re)connect.
    if (incoming.retained) {
        if (incoming.payload.empty()) return;
        if (retainedLogged_.size() < 1024 && retainedLogged_.insert(incoming.topic).second)
            LogLine(LogLevel::Warning,
                    "module " + module + ": a retained command on " + incoming.topic +
                        " is not carried out (send commands without the retain flag; an empty "
                        "retained message clears it)");
        Answer(module, incoming, rest, RC_BAD_ARGUMENT,
               "a retained command is not carried out: send commands without the retain flag");
        return;
    }
    if (!accepting_) {
        Answer(module, incoming, rest, std::nullopt,
               "the gateway is stopping: command not carried out");
        return;
    }
    if (!incoming.responseTopic.empty() &&
        incoming.responseTopic.compare(0, responsePrefix_.size(), responsePrefix_) != 0) {
        const std::string error = "response topic refused: it must begin with " + responsePrefix_;
        LogRefusal(module, "command " + rest + " refused: " + error);
        Answer(module, incoming, rest, RC_BAD_ARGUMENT, error, false);
        return;
    }
    if (!parsed.command) {
        LogRefusal(module, "command " + rest + " refused: " + parsed.error);
        Answer(module, incoming, rest, RC_BAD_ARGUMENT, parsed.error);
        return;
    }
    parsed.command->responseTopic = incoming.responseTopic;
    parsed.command->correlationData = incoming.correlationData;
    parsed.command->expires = incoming.expires;
    if (!worker.Submit(*parsed.command))
        Answer(module, incoming, rest, std::nullopt,
               "module busy: " + std::to_string(kMaxQueuedCommands) + " commands are waiting");
}

void Gateway::ReconcileDiscovery(const Config& config, const Topics& old) {
    const Topics topics(config.topicPrefix);
    std::map<std::string, std::vector<Message>> current;
    if (config.homeAssistantDiscovery) current = HomeAssistantConfigsByOwner(config, topics);
    std::set<std::string> wanted;
    for (const auto& owner : current)
        for (const Message& message : owner.second) wanted.insert(message.topic);
    std::lock_guard<std::mutex> lock(memoryMutex_);
    readingMemory_ = false;
    std::size_t emptied = 0;
    for (const auto& owner : remembered_) {
        for (const std::string& topic : owner.second)
            if (!wanted.count(topic)) {
                relay_.Publish(Message(topic, "", true, 1));
                ++emptied;
            }
        // The memory of an owner that is gone (or kept under an old prefix).
        const std::string memory = old.DiscoveryMemory(config.broker.clientId, owner.first);
        if (!current.count(owner.first) ||
            memory != topics.DiscoveryMemory(config.broker.clientId, owner.first))
            relay_.Publish(Message(memory, "", true, 1));
    }
    if (emptied > 0)
        LogLine(LogLevel::Info, "Home Assistant: " + std::to_string(emptied) +
                                    " config(s) of entities no longer configured emptied");
    remembered_.clear();
    for (auto& owner : current) {
        std::vector<std::string>& kept = remembered_[owner.first];
        for (const Message& message : owner.second) kept.push_back(message.topic);
        relay_.Publish(Message(topics.DiscoveryMemory(config.broker.clientId, owner.first),
                               DiscoveryMemoryPayload(config, owner.second), true, 1));
        for (Message& message : owner.second) relay_.Publish(std::move(message));
    }
}

// A module taken out of the configuration: its retained topics are emptied,
// so that no subscriber sees a state that nobody keeps any more.
// With `readings` false, only the value topics (switched off).
void Gateway::ClearRetained(const ModuleConfig& module, const Topics& topics, bool readings) {
    if (readings) {
        relay_.Publish(Message{topics.ModuleStatus(module.name), "", true, 1, ""});
        relay_.Publish(Message{topics.ModuleFailure(module.name), "", true, 1, ""});
    }
    for (const PollConfig& poll : module.polls) {
        if (readings)
            relay_.Publish(Message{topics.Reading(module.name, poll.kind), "", true, 1, ""});
        const KindDescriptor& kind = Describe(poll.kind);
        if (config_.valueTopics && kind.shape == ValueShape::Analog)
            for (int channel = 1; channel <= kind.channels; ++channel)
                relay_.Publish(
                    Message(topics.ChannelValue(module.name, poll.kind, channel), "", true, 1));
    }
}

void Gateway::Reload() {
    LogLine(LogLevel::Notice, "SIGHUP: reading " + path_ + " again");
    ConfigResult read = ReadConfigFile(path_);
    if (!read.errors.empty()) {
        for (const std::string& error : read.errors) LogLine(LogLevel::Error, error);
        LogLine(LogLevel::Error, std::to_string(read.errors.size()) +
                                     " problem(s) in the configuration: it is not applied; "
                                     "running on as before");
        return;
    }
    Config next = std::move(read.config);
    const bool everyModule = next.topicPrefix != config_.topicPrefix ||
                             next.offlineAfter != config_.offlineAfter ||
                             next.valueTopics != config_.valueTopics;
    std::map<std::string, const ModuleConfig*> wanted;
    for (const ModuleConfig& module : next.modules) wanted[module.name] = &module;

    // Take the workers that go out of the routing first, then stop them all
    // at once (each may be in a library call).
    std::vector<std::unique_ptr<ModuleWorker>> leaving;
    std::vector<ModuleConfig> removed;
    {
        std::lock_guard<std::mutex> lock(routeMutex_);
        for (auto it = workers_.begin(); it != workers_.end();) {
            const auto keep = wanted.find(it->first);
            if (!everyModule && keep != wanted.end() && *keep->second == it->second->Module()) {
                ++it;
                continue;
            }
            if (keep == wanted.end()) removed.push_back(it->second->Module());
            leaving.push_back(std::move(it->second));
            it = workers_.erase(it);
        }
    }
    for (auto& worker : leaving) worker->RequestStop();
    for (auto& worker : leaving) worker->Join();
    const Topics oldTopics(config_.topicPrefix);
    for (const ModuleConfig& module : removed) ClearRetained(module, oldTopics);
    if (config_.valueTopics && !next.valueTopics)
        for (const ModuleConfig& module : config_.modules)
            if (wanted.count(module.name)) ClearRetained(module, oldTopics, false);

    if (next.broker != config_.broker || everyModule) {
        // A new connection: the old one says "offline" and ends; its
        // retained states go over to the new one.
        relay_.Set(nullptr);
        std::vector<Message> states = session_->RetainedStates();
        session_->Stop();
        try {
            std::unique_ptr<MqttSession> fresh = MakeSession(next);
            for (Message& state : states) fresh->Publish(state);
            session_ = std::move(fresh);
        } catch (const std::exception& error) {
            LogLine(LogLevel::Error, std::string("new broker settings not usable: ") +
                                         error.what() + "; staying with the old ones");
            next.broker = config_.broker;
            session_ = MakeSession(next);
            for (Message& state : states) session_->Publish(state);
        }
        relay_.Set(session_.get());
        session_->Start();
    } else {
        session_->SetSubscriptions(Filters(next));
    }

    std::vector<ModuleWorker*> started;
    {
        std::lock_guard<std::mutex> lock(routeMutex_);
        if (everyModule) topics_ = std::make_unique<Topics>(next.topicPrefix);
        responsePrefix_ = next.responseTopicPrefix;
        for (const ModuleConfig& module : next.modules) {
            if (workers_.count(module.name)) continue;
            auto worker = MakeWorker(module, next);
            started.push_back(worker.get());
            workers_[module.name] = std::move(worker);
        }
    }
    for (std::size_t i = 0; i < started.size(); ++i)
        started[i]->Start(static_cast<double>(i) / started.size());
    // Discovery configs of entities that are no longer there (a module
    // removed, discovery switched off) are emptied, so that no ghost entity
    // stays in Home Assistant; the rest is published again.
    ReconcileDiscovery(next, oldTopics);
    LogLine(LogLevel::Notice,
            "configuration reloaded: " + std::to_string(started.size()) + " module(s) started, " +
                std::to_string(leaving.size()) + " stopped, " +
                std::to_string(next.modules.size() - started.size()) + " kept as they were");
    config_ = std::move(next);
}

void Gateway::PublishHealth() {
    HealthSource source{QM_GATEWAY_VERSION, started_, session_->RefusedSubscriptions(), {}};
    std::string payload;
    {
        std::lock_guard<std::mutex> lock(routeMutex_);
        for (const auto& entry : workers_) source.workers.push_back(entry.second.get());
        payload = HealthInfoPayload(source);
    }
    relay_.Publish(Message{Topics(config_.topicPrefix).GatewayInfo(config_.broker.clientId),
                           payload, true, 1, ""});
}

void Gateway::Stop() {
    // No new commands; every worker told at once, then all waited for, so
    // that the stop takes one reply timeout at most, whatever their number.
    {
        std::lock_guard<std::mutex> lock(routeMutex_);
        accepting_ = false;
    }
    for (auto& entry : workers_) entry.second->RequestStop();
    for (auto& entry : workers_) entry.second->Join();
    // Then the session: the last states and answers, "offline", disconnect.
    PublishHealth();
    session_->Stop();
    // Counted after the session has sent what it could.
    for (auto& entry : workers_) LogLine(CountsLine(*entry.second));
}

int Gateway::Run() {
    topics_ = std::make_unique<Topics>(config_.topicPrefix);
    {
        std::lock_guard<std::mutex> lock(memoryMutex_);
        memoryHead_ = topics_->DiscoveryMemory(config_.broker.clientId, "");
        memoryClientId_ = config_.broker.clientId;
    }
    responsePrefix_ = config_.responseTopicPrefix;
    try {
        session_ = MakeSession(config_);
    } catch (const std::exception& error) {
        LogLine(LogLevel::Error, error.what());
        return kExitNoRetry;
    }
    relay_.Set(session_.get());
    {
        std::lock_guard<std::mutex> lock(routeMutex_);
        for (const ModuleConfig& module : config_.modules)
            workers_[module.name] = MakeWorker(module, config_);
    }
    const std::size_t count = config_.modules.size();
    LogLine(LogLevel::Notice, "starting: " + std::to_string(count) +
                                  (count == 1 ? " module" : " modules") + ", topics under " +
                                  config_.topicPrefix + "/");
    session_->Start();
    std::size_t i = 0;
    for (const ModuleConfig& module : config_.modules)
        workers_[module.name]->Start(static_cast<double>(i++) / count);

    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGHUP);
    const timespec tick{0, 200 * 1000 * 1000};
    int status = kExitStopped;
    auto lastHealth = std::chrono::steady_clock::now();
    // Home Assistant's configs go out once the memory of the last run had
    // its chance to arrive: shortly after the broker answered the
    // subscriptions (retained messages come right after), or after a bound.
    const auto started = lastHealth;
    std::optional<std::chrono::steady_clock::time_point> discoveryDue;
    bool discoveryDone = false;
    for (;;) {
        // The health message: when the broker has answered the
        // subscriptions, and every 10 s.
        const auto now = std::chrono::steady_clock::now();
        const bool settled = session_->TakeSubscriptionsSettled();
        if (settled || now - lastHealth >= std::chrono::seconds(10)) {
            lastHealth = now;
            PublishHealth();
        }
        if (settled && !discoveryDue) discoveryDue = now + kDiscoveryMemoryWait;
        if (!discoveryDone &&
            ((discoveryDue && now >= *discoveryDue) || now - started >= kDiscoveryMemoryBound)) {
            discoveryDone = true;
            const Topics topics(config_.topicPrefix);
            ReconcileDiscovery(config_, topics);
        }
        const int signal = sigtimedwait(&signals, nullptr, &tick);
        if (signal == SIGHUP) {
            if (!discoveryDone) {
                // The memory first, so that the reload compares with it.
                discoveryDone = true;
                ReconcileDiscovery(config_, Topics(config_.topicPrefix));
            }
            Reload();
            continue;
        }
        if (signal == SIGTERM || signal == SIGINT) {
            LogLine(LogLevel::Notice,
                    std::string("stopping on ") + (signal == SIGTERM ? "SIGTERM" : "SIGINT"));
            break;
        }
        if (session_->Failed()) {
            LogLine(LogLevel::Error, session_->FatalError());
            status = kExitNoRetry;
            break;
        }
    }
    Stop();
    relay_.Set(nullptr);
    workers_.clear();
    session_.reset();
    return status;
}

}  // namespace

int RunGateway(const Config& config, const std::string& path) {
    // The library reads its choice of interface from the environment.
    if (!config.interface.empty()) setenv("QM_NIO_INTERFACE", config.interface.c_str(), 1);
    const char* chosen = std::getenv("QM_NIO_INTERFACE");
    const int opened = Qm_Open();
    if (opened != RC_OK) {
        LogLine(LogLevel::Error,
                "cannot open the device library: " + ResultText(opened) +
                    (chosen && *chosen ? " (interface " + std::string(chosen) + ")"
                                       : " (it needs exactly one network interface besides "
                                         "loopback; choose one with the key interface)"));
        return kExitRetry;
    }
    if (chosen && *chosen) LogLine(LogLevel::Info, "on network interface " + std::string(chosen));
    const int status = Gateway(config, path).Run();
    Qm_Close();
    return status;
}

}  // namespace qmgw
