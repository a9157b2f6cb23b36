// The web: section of the configuration and the users file it names.
#pragma once

#include <yaml-cpp/yaml.h>

#include "core/config.h"
#include "core/config_checks.h"

namespace qmgw {

// The users file is at most this large.
constexpr std::size_t kMaxUsersFile = 64 * 1024;

WebConfig ReadWebSection(const YAML::Node& node, ConfigChecks& reader);

// The lines NAME:ROLE:HASH of a users file; problems go to `problems` as
// "line N: ..." without the line's text (it holds a hash).
std::vector<WebUser> ParseUsersFile(const std::string& text, std::vector<std::string>& problems);

}  // namespace qmgw
