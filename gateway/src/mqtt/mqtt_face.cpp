#include "mqtt/mqtt_face.h"

#include <stdexcept>

#include "core/commands.h"
#include "core/log.h"
#include "core/reading_kinds.h"
#include "core/result_codes.h"
#include "core/time_text.h"
#include "mqtt/health_info.h"
#include "mqtt/home_assistant.h"
#include "mqtt/module_publisher.h"
#include "mqtt/retained_memory.h"

namespace qmgw {
namespace {

// How long after the broker answered the subscriptions the memory of the
// last run's Home Assistant configs is waited for, and the bound from the start.
constexpr std::chrono::milliseconds kDiscoveryMemoryWait{1000};
constexpr std::chrono::seconds kDiscoveryMemoryBound{10};
constexpr std::chrono::seconds kHealthEvery{10};

}  // namespace

void Relay::Publish(Message message) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (session_)
        session_->Publish(std::move(message));
    else if (waiting_.size() < kMaxWaiting)
        waiting_.push_back(std::move(message));
}

void Relay::Set(MqttSession* session) {
    std::lock_guard<std::mutex> lock(mutex_);
    session_ = session;
    if (!session_) return;
    for (Message& message : waiting_) session_->Publish(std::move(message));
    waiting_.clear();
}

MqttFace::MqttFace(GatewayCore& core, std::string version)
    : core_(core), version_(std::move(version)) {}

MqttFace::~MqttFace() {
    relay_.Set(nullptr);
    if (session_) session_->Stop();
}

std::vector<std::string> MqttFace::Filters(const Config& config) const {
    const Topics topics(config.topicPrefix);
    // The memory of the Home Assistant configs published before.
    std::vector<std::string> filters = {topics.DiscoveryMemory(config.broker.clientId, "+")};
    if (!config.supervisorTopic.empty()) filters.push_back(config.supervisorTopic);
    for (const ModuleConfig& module : config.modules)
        for (const std::string& filter : topics.CommandFilters(module)) filters.push_back(filter);
    return filters;
}

std::unique_ptr<MqttSession> MqttFace::MakeSession(const Config& config) {
    const Topics topics(config.topicPrefix);
    return std::make_unique<MqttSession>(
        config.broker, topics.GatewayStatus(config.broker.clientId), Filters(config),
        64 + config.modules.size() * 48,
        [this](const IncomingCommand& incoming) { OnCommand(incoming); });
}

void MqttFace::Start(const Config& config) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        config_ = config;
        topics_ = std::make_unique<Topics>(config.topicPrefix);
    }
    {
        std::lock_guard<std::mutex> lock(memoryMutex_);
        memoryHead_ = Topics(config.topicPrefix).DiscoveryMemory(config.broker.clientId, "");
        memoryClientId_ = config.broker.clientId;
    }
    started_ = IsoTime(std::chrono::system_clock::now());
    session_ = MakeSession(config);
    relay_.Set(session_.get());
    session_->Start();
    startTime_ = lastHealthAt_ = std::chrono::steady_clock::now();
    // The supervisor's absence is counted from the start.
    supervisorSeen_ = startTime_;
}

std::unique_ptr<ModuleSink> MqttFace::SinkFor(const ModuleConfig& module) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto delivery = std::make_shared<DeliveryCount>();
    delivery_[module.name] = delivery;
    return std::make_unique<ModulePublisher>(module, *topics_, relay_, config_.valueTopics,
                                             std::move(delivery));
}

void MqttFace::Answer(const std::string& module, const std::string& responseTopic,
                      const std::string& correlationData, const std::string& command,
                      const std::optional<int>& code, const std::string& error) {
    PublishAnswer(relay_, topics_->Result(module), responseTopic,
                  correlationData)(CommandAnswer{command, std::nullopt, code, error});
}

void MqttFace::LogRefusal(const std::string& module, const std::string& text) {
    const std::string line = refusals_.Line(module, text, RefusalLog::Clock::now());
    if (!line.empty()) LogLine(LogLevel::Warning, line);
}

bool MqttFace::TakeDiscoveryMemory(const IncomingCommand& incoming) {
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
        remembered_[owner] = RememberedTopics(incoming.payload, memoryClientId_, owner);
    return true;
}

void MqttFace::OnCommand(const IncomingCommand& incoming) {
    if (TakeDiscoveryMemory(incoming)) return;
    std::lock_guard<std::mutex> lock(mutex_);
    if (!config_.supervisorTopic.empty() && incoming.topic == config_.supervisorTopic) {
        // A retained heartbeat is one of the past: no sign of life.
        if (!incoming.retained) supervisorSeen_ = std::chrono::steady_clock::now();
        return;
    }
    std::string module, rest;
    if (!topics_->SplitModuleTopic(incoming.topic, module, rest)) return;
    const ModuleConfig* configured = nullptr;
    for (const ModuleConfig& m : config_.modules)
        if (m.name == module) configured = &m;
    if (!configured) return;  // not one of ours: ignored
    ParsedCommand parsed = ParseCommand(*configured, rest, incoming.payload);
    if (parsed.ignored) return;
    const bool read = parsed.command && parsed.command->kind == Command::Kind::Read;
    // An empty payload is how a retained command is cleared; with MQTT 3.1.1
    // the broker passes it on to us without the retain flag, so every empty
    // payload of a /set is taken silently (it is no command anyway).
    if (incoming.payload.empty() && !read) return;
    // The response topic is checked before anything is published to it,
    // whatever becomes of the command: a topic outside the prefix could be
    // one the gateway itself publishes.
    std::string responseTopic = incoming.responseTopic;
    std::string responseError;
    if (!responseTopic.empty() && responseTopic.compare(0, config_.responseTopicPrefix.size(),
                                                        config_.responseTopicPrefix) != 0) {
        responseError = "response topic refused: it must begin with " + config_.responseTopicPrefix;
        responseTopic.clear();
    }
    // Only commands of the present: a retained one would run again at every
    // (re)connect.
    if (incoming.retained) {
        if (retainedLogged_.size() < 1024 && retainedLogged_.insert(incoming.topic).second)
            LogLine(LogLevel::Warning,
                    "module " + module + ": a retained command on " + incoming.topic +
                        " is not carried out (send commands without the retain flag; an empty "
                        "retained message clears it)");
        Answer(module, responseTopic, incoming.correlationData, rest, kRC_BAD_ARGUMENT,
               "a retained command is not carried out: send commands without the retain flag");
        return;
    }
    if (!responseError.empty()) {
        LogRefusal(module, "command " + rest + " refused: " + responseError);
        Answer(module, "", "", rest, kRC_BAD_ARGUMENT, responseError);
        return;
    }
    CommandRequest request{module, rest, incoming.payload, incoming.expires, ""};
    core_.TrySubmit(std::move(request), PublishAnswer(relay_, topics_->Result(module),
                                                      responseTopic, incoming.correlationData));
}

void MqttFace::ReconcileRetained(const Config& config, const Topics& old) {
    const Topics topics(config.topicPrefix);
    std::map<std::string, std::vector<Message>> configs;
    if (config.homeAssistantDiscovery) configs = HomeAssistantConfigsByOwner(config, topics);
    std::map<std::string, std::vector<std::string>> own;
    for (const ModuleConfig& module : config.modules)
        own[module.name] = ModuleRetainedTopics(config, module);
    std::set<std::string> owners, wanted;
    for (const auto& owner : configs) {
        owners.insert(owner.first);
        for (const Message& message : owner.second) wanted.insert(message.topic);
    }
    for (const auto& owner : own) {
        owners.insert(owner.first);
        wanted.insert(owner.second.begin(), owner.second.end());
    }
    std::lock_guard<std::mutex> lock(memoryMutex_);
    readingMemory_ = false;
    discoveryDone_ = true;
    std::size_t emptied = 0;
    for (const auto& owner : remembered_) {
        for (const std::string& topic : owner.second)
            if (!wanted.count(topic)) {
                relay_.Publish(Message(topic, "", true, 1));
                ++emptied;
            }
        // The memory of an owner that is gone (or kept under an old prefix).
        const std::string memory = old.DiscoveryMemory(config.broker.clientId, owner.first);
        if (!owners.count(owner.first) ||
            memory != topics.DiscoveryMemory(config.broker.clientId, owner.first))
            relay_.Publish(Message(memory, "", true, 1));
    }
    if (emptied > 0)
        LogLine(LogLevel::Info, std::to_string(emptied) +
                                    " retained topic(s) of what is no longer configured emptied "
                                    "(readings, statuses, Home Assistant configs)");
    remembered_.clear();
    for (const std::string& owner : owners) {
        std::vector<Message>& ownerConfigs = configs[owner];
        const std::vector<std::string>& ownTopics = own[owner];
        std::vector<std::string>& kept = remembered_[owner];
        for (const Message& message : ownerConfigs) kept.push_back(message.topic);
        kept.insert(kept.end(), ownTopics.begin(), ownTopics.end());
        relay_.Publish(Message(topics.DiscoveryMemory(config.broker.clientId, owner),
                               RetainedMemoryPayload(config, owner, ownerConfigs, ownTopics), true,
                               1));
        for (Message& message : ownerConfigs) relay_.Publish(std::move(message));
    }
}

bool MqttFace::BeforeApply(const Config& next) {
    // The memory first, so that the reload compares with it.
    if (!discoveryDone_) ReconcileRetained(config_, Topics(config_.topicPrefix));
    Config used = next;
    // The topic prefix carries the last will: it takes a new connection too.
    if (next.broker != config_.broker || next.topicPrefix != config_.topicPrefix) {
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
            used.broker = config_.broker;
            session_ = MakeSession(used);
            for (Message& state : states) session_->Publish(state);
        }
        relay_.Set(session_.get());
        session_->Start();
    }
    std::lock_guard<std::mutex> lock(mutex_);
    const bool newTopics =
        next.topicPrefix != config_.topicPrefix || next.valueTopics != config_.valueTopics;
    previous_ = config_;
    config_ = used;
    if (newTopics) topics_ = std::make_unique<Topics>(next.topicPrefix);
    return newTopics;
}

void MqttFace::AfterApply(const ModuleChanges& changes) {
    Config old, now;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        old = previous_;
        now = config_;
        for (const ModuleConfig& module : changes.removed) delivery_.erase(module.name);
    }
    session_->SetSubscriptions(Filters(now));
    // Retained topics of what is no longer there (a module or a reading
    // removed, value topics or discovery switched off) are emptied, so that
    // no subscriber sees a state nobody keeps, and no ghost entity stays in
    // Home Assistant; the rest is published again.
    ReconcileRetained(now, Topics(old.topicPrefix));
}

void MqttFace::PublishHealth() {
    GatewayHealth health;
    health.version = version_;
    health.started = started_;
    health.refusedSubscriptions = session_->RefusedSubscriptions();
    health.faces.push_back(session_.get());
    health.faces.insert(health.faces.end(), faceCounts_.begin(), faceCounts_.end());
    // The face's own lock is let go before the core is asked: no lock is
    // held across the core and a face, either way.
    std::vector<std::pair<std::string, std::shared_ptr<DeliveryCount>>> modules;
    std::optional<Topics> topics;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        health.clientId = config_.broker.clientId;
        topics.emplace(*topics_);
        for (const ModuleConfig& module : config_.modules) {
            const auto delivery = delivery_.find(module.name);
            modules.emplace_back(module.name,
                                 delivery != delivery_.end() ? delivery->second : nullptr);
        }
    }
    static const DeliveryCount none;
    for (const auto& module : modules) {
        ModuleState state;
        core_.Latest(module.first, state);
        health.modules.push_back(
            MakeModuleHealth(module.first, state, module.second ? *module.second : none));
    }
    std::vector<Message> messages =
        HealthMessages(*topics, health, std::chrono::system_clock::now());
    for (Message& message : messages) relay_.Publish(std::move(message));
    lastHealth_ = std::move(health.modules);
}

void MqttFace::Tick() {
    // The health message: when the broker has answered the subscriptions,
    // and every 10 s.
    const auto now = std::chrono::steady_clock::now();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (config_.supervisorTopic.empty() && session_->Connected()) supervisorSeen_ = now;
    }
    const bool settled = session_->TakeSubscriptionsSettled();
    if (settled || now - lastHealthAt_ >= kHealthEvery) {
        lastHealthAt_ = now;
        PublishHealth();
    }
    // Home Assistant's configs go out once the memory of the last run had
    // its chance to arrive: shortly after the broker answered the
    // subscriptions (retained messages come right after), or after a bound.
    if (settled && !discoveryDue_) discoveryDue_ = now + kDiscoveryMemoryWait;
    if (!discoveryDone_ &&
        ((discoveryDue_ && now >= *discoveryDue_) || now - startTime_ >= kDiscoveryMemoryBound)) {
        Config config;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            config = config_;
        }
        ReconcileRetained(config, Topics(config.topicPrefix));
    }
}

void MqttFace::Stop() {
    // The session last: the last states and answers, "offline", disconnect.
    PublishHealth();
    session_->Stop();
    relay_.Set(nullptr);
    // Counted after the session has sent what it could.
    for (ModuleHealth& module : lastHealth_) {
        const auto delivery = delivery_.find(module.name);
        if (delivery != delivery_.end()) {
            module.sent = delivery->second->sent;
            module.superseded = delivery->second->superseded;
            module.unsendable = delivery->second->unsendable;
        }
        LogLine(CountsLine(module));
    }
}

}  // namespace qmgw
