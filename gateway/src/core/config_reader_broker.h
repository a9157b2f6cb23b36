// The configuration of the broker connection: the `broker:` section.
#pragma once

#include "core/config.h"
#include "core/config_checks.h"

namespace qmgw {

// Reads the host, port, client id, MQTT version, login (the password from a
// file of its own, never from the configuration) and TLS files.
void ReadBrokerSection(const YAML::Node& node, ConfigChecks& checks, BrokerConfig& broker);

}  // namespace qmgw
