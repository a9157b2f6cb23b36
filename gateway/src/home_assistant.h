// Home Assistant MQTT discovery: one retained config message per entity
// (<discovery prefix>/<component>/<client id>/<object id>/config), so that the
// modules' readings and outputs appear in Home Assistant without YAML there.
#pragma once

#include <string>
#include <vector>

#include "config.h"
#include "state_store.h"
#include "topics.h"

namespace qmgw {

// Every config message: the gateway's own device first, then each module's.
std::vector<Message> HomeAssistantConfigs(const Config& config, const Topics& topics);
// DISCOVERY_PREFIX/COMPONENT/CLIENT_ID/OBJECT/config.
std::string HomeAssistantTopic(const Config& config, const std::string& component,
                               const std::string& object);

}  // namespace qmgw
