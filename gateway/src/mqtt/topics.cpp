/*
 * Joins the prefix with gateway or module levels to form topics, and splits incoming topics back
 * into module and rest. The static functions give the part below a module, which CommandFilters
 * puts behind the module's base to form subscriptions. The prefix is the only state, and names go
 * in as given, so a slash in one adds a level.
 */
#include "mqtt/topics.h"

#include "core/reading_kinds.h"

namespace qmgw {

std::string Topics::CommandRest(ReadingKind kind, int channel) {
    const KindDescriptor& row = Describe(kind);
    // The kind's descriptor decides the shape; the channel matters only for PerChannel.
    switch (row.command) {
        case CommandShape::None: return "";
        case CommandShape::Whole: return std::string(row.key) + "/set";
        case CommandShape::PerChannel:
            return std::string(row.key) + "/" +
                   (channel == 0 ? std::string("+") : std::to_string(channel)) + "/set";
    }
    // Reached only if the shape holds a value outside the enumerators listed above.
    return "";
}

std::string Topics::ReadRest(ReadingKind kind) { return std::string(KindKey(kind)) + "/get"; }

std::string Topics::GatewayStatus(const std::string& clientId) const {
    return prefix_ + "/gateway/" + clientId + "/status";
}
std::string Topics::GatewayInfo(const std::string& clientId) const {
    return prefix_ + "/gateway/" + clientId + "/info";
}
std::string Topics::ModuleStatus(const std::string& module) const {
    return prefix_ + "/" + module + "/status";
}
std::string Topics::ModuleFailure(const std::string& module) const {
    return prefix_ + "/" + module + "/failure";
}
std::string Topics::Reading(const std::string& module, ReadingKind kind) const {
    return prefix_ + "/" + module + "/" + KindKey(kind);
}
std::string Topics::ChannelValue(const std::string& module, ReadingKind kind, int channel) const {
    return Reading(module, kind) + "/" + std::to_string(channel);
}
std::string Topics::DiscoveryMemory(const std::string& clientId, const std::string& module) const {
    return prefix_ + "/gateway/" + clientId + "/discovery/" + module;
}
std::string Topics::Result(const std::string& module) const {
    return ModuleTopic(module, "result");
}
std::string Topics::ModuleTopic(const std::string& module, const std::string& rest) const {
    return prefix_ + "/" + module + "/" + rest;
}

// Each poll adds its "/get" topic, and before it a "/set" filter if the kind takes commands. The
// channel is left at 0, so a per-channel output needs a single filter with "+" for all its
// channels.
std::vector<std::string> Topics::CommandFilters(const ModuleConfig& module) const {
    std::vector<std::string> filters;
    const std::string base = prefix_ + "/" + module.name + "/";
    for (const PollConfig& poll : module.polls) {
        const std::string rest = CommandRest(poll.kind);
        if (!rest.empty()) filters.push_back(base + rest);
        filters.push_back(base + ReadRest(poll.kind));
    }
    return filters;
}

bool Topics::SplitModuleTopic(const std::string& topic, std::string& module,
                              std::string& rest) const {
    // The size test comes first: it makes the index below valid and demands at least one character
    // after the slash. With prefix "plant", "plant/" fails on size and "plant2/m/x" on the missing
    // slash.
    if (topic.size() <= prefix_.size() + 1 || topic.compare(0, prefix_.size(), prefix_) != 0 ||
        topic[prefix_.size()] != '/')
        return false;
    const std::size_t start = prefix_.size() + 1;
    const std::size_t slash = topic.find('/', start);
    // The outputs are written only on success. Further slashes stay in rest: "plant/m/ao/2/set"
    // gives "m" and "ao/2/set".
    if (slash == std::string::npos) return false;
    module = topic.substr(start, slash - start);
    rest = topic.substr(slash + 1);
    return true;
}

}  // namespace qmgw
