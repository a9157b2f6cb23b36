// The modules one qm-devsim process serves when started with --modules FILE:
// one line per module,
//
//   NAMESPACE MAC CONTROL LOG
//
// separated by blanks: the network namespace (an entry of /run/netns) whose
// interface the module owns, its hardware address, its control socket and its
// exchange log. Empty lines and lines starting with '#' are skipped.
#pragma once

#include <string>
#include <vector>

#include "text_codec.h"

namespace devsim {

struct ModuleEntry {
    std::string netns;
    MacAddress mac{};
    std::string control_path;
    std::string log_path;
};

// Upper bound of a table, so that a wrong file cannot make the process take
// every descriptor of the machine.
constexpr std::size_t kMaxTableModules = 4096;

// Reads the table at `path`; on a problem returns false and says where in
// `error` (file and line).
bool ReadModuleTable(const std::string& path, std::vector<ModuleEntry>& modules,
                     std::string* error);

// The same for text already read (tests and fuzzing).
bool ParseModuleTable(const std::string& text, const std::string& origin,
                      std::vector<ModuleEntry>& modules, std::string* error);

}  // namespace devsim
