// Home Assistant MQTT discovery: one retained config message per entity
// (<discovery prefix>/<component>/<client id>/<object id>/config), so that the
// modules' readings and outputs appear in Home Assistant without YAML there.
//
// What was published is remembered per owner (a module, or "gateway" for the
// gateway's own device) in a retained topic of the gateway's
// (Topics::DiscoveryMemory), so that configs of entities that are no longer
// configured can be emptied, also after a restart.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "core/config.h"
#include "mqtt/state_store.h"
#include "mqtt/topics.h"

namespace qmgw {

// The owner name of the gateway's own device (no module is called so).
constexpr const char* kGatewayOwner = "gateway";

// Every config message: the gateway's own device first, then each module's.
std::vector<Message> HomeAssistantConfigs(const Config& config, const Topics& topics);
// The same by owner: kGatewayOwner and every module's name.
std::map<std::string, std::vector<Message>> HomeAssistantConfigsByOwner(const Config& config,
                                                                        const Topics& topics);
// DISCOVERY_PREFIX/COMPONENT/CLIENT_ID/OBJECT/config.
std::string HomeAssistantTopic(const Config& config, const std::string& component,
                               const std::string& object);

// The memory of one owner's configs: {"prefix": "homeassistant", "configs":
// ["sensor/boiler_ai1", ...]} (component/object below the prefix and client id).
std::string DiscoveryMemoryPayload(const Config& config, const std::vector<Message>& configs);
// The config topics that a memory names; empty for one that is not a memory.
std::vector<std::string> RememberedConfigTopics(const std::string& payload,
                                                const std::string& clientId);

}  // namespace qmgw
