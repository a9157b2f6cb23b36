// Home Assistant MQTT discovery: one retained config message per entity
// (homeassistant/<component>/<client id>/<object id>/config), so that the
// modules' readings and outputs appear in Home Assistant without YAML there.
#pragma once

#include <string>
#include <vector>

#include "config.h"
#include "state_store.h"
#include "topics.h"

namespace qmgw {

std::vector<Message> HomeAssistantConfigs(const Config& config, const Topics& topics);

}  // namespace qmgw
