// Reads and checks the YAML configuration file. Every problem is reported as
// "FILE:LINE:COLUMN: message" (line and column from 1), all of them at once,
// so that one run of --check-config shows everything to fix.
#pragma once

#include <string>
#include <vector>

#include "core/config.h"

namespace qmgw {

struct ConfigResult {
    Config config;
    std::vector<std::string> errors;  // empty: config is usable
};

ConfigResult ReadConfigFile(const std::string& path);
// The same for a text already in memory; `path` only names it in messages
// and is the folder that relative file names in it are taken from.
ConfigResult ReadConfigText(const std::string& text, const std::string& path);

}  // namespace qmgw
