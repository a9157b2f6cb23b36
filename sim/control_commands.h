// The text commands of the control socket, with which tests and people set
// and read a module's state, switch faults and look at what it received.
// Run `help` on the socket for the list.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "module.h"

namespace devsim {

struct ControlReply {
    bool ok = true;
    std::vector<std::string> lines;  // for an error, one line "error: ..."
};

ControlReply ExecuteControl(std::string_view line, Module& module);

}  // namespace devsim
