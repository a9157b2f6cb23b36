// Every topic the gateway publishes or subscribes to, built in one place
// (Home Assistant's discovery topics, in their own prefix, excepted).
//
//   PREFIX/gateway/CLIENT_ID/status   online / offline (last will), retained
//   PREFIX/gateway/CLIENT_ID/info     health: version, start, totals (JSON), retained
//   PREFIX/gateway/CLIENT_ID/discovery/MODULE
//                                     the Home Assistant configs published for it, retained
//   PREFIX/MODULE/status              online / offline, retained
//   PREFIX/MODULE/failure             name of the last failure's result code, retained
//   PREFIX/MODULE/health              the module's counts (JSON, health_info.h), retained
//   PREFIX/MODULE/ai|ao|di|do|pins    readings as JSON, retained
//   PREFIX/MODULE/ai|ao/N             channel N in units, a plain number, retained
//                                     (with value_topics)
//   PREFIX/MODULE/do/set              commands
//   PREFIX/MODULE/ao/N/set
//   PREFIX/MODULE/pins/set
//   PREFIX/MODULE/ai|ao|di|do|pins/get  a reading now
//   PREFIX/MODULE/result              the answer to every command
#pragma once

#include <string>
#include <vector>

#include "core/config.h"

namespace qmgw {

class Topics {
  public:
    explicit Topics(std::string prefix) : prefix_(std::move(prefix)) {}

    // The level(s) below PREFIX/MODULE/ of an output's command: "do/set",
    // "ao/N/set" (channel N; 0 gives the filter level "ao/+/set"), "pins/set";
    // empty for a reading that takes no command.
    static std::string CommandRest(ReadingKind kind, int channel = 0);
    // "ai/get", ...: the request for a reading now.
    static std::string ReadRest(ReadingKind kind);

    std::string GatewayStatus(const std::string& clientId) const;
    std::string GatewayInfo(const std::string& clientId) const;
    std::string ModuleStatus(const std::string& module) const;
    std::string ModuleFailure(const std::string& module) const;
    std::string Reading(const std::string& module, ReadingKind kind) const;
    std::string Result(const std::string& module) const;
    // PREFIX/MODULE/KEY/N: one channel's value.
    std::string ChannelValue(const std::string& module, ReadingKind kind, int channel) const;
    // What Home Assistant configs were published for MODULE ("gateway": the
    // gateway's own device), so that they can be removed after a restart.
    std::string DiscoveryMemory(const std::string& clientId, const std::string& module) const;
    // PREFIX/MODULE/REST, for instance REST "ao/2/set".
    std::string ModuleTopic(const std::string& module, const std::string& rest) const;
    // The subscriptions for a module's commands: one per configured output.
    std::vector<std::string> CommandFilters(const ModuleConfig& module) const;

    // Splits PREFIX/MODULE/REST; false for a topic outside the prefix.
    bool SplitModuleTopic(const std::string& topic, std::string& module, std::string& rest) const;

  private:
    std::string prefix_;
};

}  // namespace qmgw
