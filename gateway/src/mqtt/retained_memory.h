// What the gateway has published retained, remembered per owner (a module,
// or "gateway" for its own Home Assistant device) in a retained topic of its
// own (Topics::DiscoveryMemory), so that what is no longer configured can
// be emptied at a reload and after a restart: Home Assistant's configs, and
// a module's status, failure, readings and value topics.
//
//   {"prefix": "homeassistant", "configs": ["sensor/boiler_ai1", ...],
//    "topic_prefix": "qm", "topics": ["status", "failure", "ai", "ai/1", ...]}
//
// ("configs": component/object below the discovery prefix and client id;
// "topics": the levels below TOPIC_PREFIX/OWNER/.)
#pragma once

#include <string>
#include <vector>

#include "core/config.h"
#include "mqtt/state_store.h"
#include "mqtt/topics.h"

namespace qmgw {

// Every retained topic that the gateway may publish for `module` under
// `config`: its status, failure and health, a reading per polled kind, and with
// value topics each analog channel.
std::vector<std::string> ModuleRetainedTopics(const Config& config, const ModuleConfig& module);

// The memory of one owner: its Home Assistant configs and its own retained topics.
std::string RetainedMemoryPayload(const Config& config, const std::string& owner,
                                  const std::vector<Message>& configs,
                                  const std::vector<std::string>& topics);
// Every topic that a memory names; empty for one that is not a memory.
std::vector<std::string> RememberedTopics(const std::string& payload, const std::string& clientId,
                                          const std::string& owner);

}  // namespace qmgw
