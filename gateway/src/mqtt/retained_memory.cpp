/*
 * Lists the retained topics of a module, writes them with the Home Assistant configs into a JSON
 * memory, and reads such a memory back into full topics. Writing strips the prefix and owner from
 * each topic; reading checks what is left and puts them back. A payload being read may hold
 * anything, so its parts are checked before a topic is built from them.
 */
#include "mqtt/retained_memory.h"

#include <nlohmann/json.hpp>

#include "core/reading_kinds.h"
#include "mqtt/home_assistant.h"

namespace qmgw {
namespace {

using json = nlohmann::json;

// Levels below TOPIC_PREFIX/OWNER/ as a memory may name them: 1 to 3 plain
// levels, nothing that could reach beyond the owner's own topics.
bool PlainLevels(const std::string& levels) {
    if (levels.empty() || levels.size() > 64 || levels.find_first_of("+#") != std::string::npos)
        return false;
    int count = 1;
    // An empty level is refused at the start, at the end or between two slashes: "ai/1" counts 2
    // levels, "ai//1" fails at its first slash. The end is tested before levels[i + 1] is read.
    for (std::size_t i = 0; i < levels.size(); ++i)
        if (levels[i] == '/') {
            if (i == 0 || i + 1 == levels.size() || levels[i + 1] == '/') return false;
            ++count;
        }
    return count <= 3;
}

}  // namespace

std::vector<std::string> ModuleRetainedTopics(const Config& config, const ModuleConfig& module) {
    const Topics topics(config.topicPrefix);
    std::vector<std::string> retained = {topics.ModuleStatus(module.name),
                                         topics.ModuleFailure(module.name),
                                         topics.ModuleTopic(module.name, "health")};
    for (const PollConfig& poll : module.polls) {
        retained.push_back(topics.Reading(module.name, poll.kind));
        const KindDescriptor& kind = Describe(poll.kind);
        // Channels count from 1, so an analog kind with 8 channels adds 9 topics: its reading and
        // channels 1 to 8.
        if (config.valueTopics && kind.shape == ValueShape::Analog)
            for (int channel = 1; channel <= kind.channels; ++channel)
                retained.push_back(topics.ChannelValue(module.name, poll.kind, channel));
    }
    return retained;
}

std::string RetainedMemoryPayload(const Config& config, const std::string& owner,
                                  const std::vector<Message>& configs,
                                  const std::vector<std::string>& topics) {
    json memory = json::parse(DiscoveryMemoryPayload(config, configs));
    // The closing slash keeps owner "boiler" from matching topics of "boiler2". With prefix "qm",
    // "qm/boiler/ai/1" is stored as "ai/1"; topics outside the head are left out.
    const std::string head = config.topicPrefix + "/" + owner + "/";
    json levels = json::array();
    for (const std::string& topic : topics)
        if (topic.compare(0, head.size(), head) == 0) levels.push_back(topic.substr(head.size()));
    memory["topic_prefix"] = config.topicPrefix;
    memory["topics"] = levels;
    return memory.dump();
}

std::vector<std::string> RememberedTopics(const std::string& payload, const std::string& clientId,
                                          const std::string& owner) {
    std::vector<std::string> topics = RememberedConfigTopics(payload, clientId);
    // Parsing without exceptions yields a discarded value for bad JSON, which is_object() then
    // rejects.
    const json memory = json::parse(payload, nullptr, false);
    if (!memory.is_object() || !memory.contains("topic_prefix") ||
        !memory["topic_prefix"].is_string() || !memory.contains("topics") ||
        !memory["topics"].is_array())
        return topics;
    // The prefix comes from the memory, not from the current configuration, so topics published
    // under an earlier prefix are still found.
    const std::string prefix = memory["topic_prefix"];
    if (prefix.empty() || prefix.find_first_of("+#") != std::string::npos ||
        owner.find_first_of("+#/") != std::string::npos)
        return topics;
    for (const json& entry : memory["topics"])
        if (entry.is_string() && PlainLevels(entry.get<std::string>()))
            topics.push_back(prefix + "/" + owner + "/" + entry.get<std::string>());
    return topics;
}

}  // namespace qmgw
