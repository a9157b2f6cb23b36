// What every face sees of the gateway's core: the modules, a module's latest
// state, and the command path. GatewayCore is the one in the program; a
// face's tests give a scripted stand-in.
#pragma once

#include <string>
#include <vector>

#include "core/command_path.h"
#include "core/config.h"
#include "core/module_state.h"

namespace qmgw {

class CoreView {
  public:
    virtual ~CoreView() = default;
    // The configured modules, in the configuration's order.
    virtual std::vector<ModuleConfig> Modules() const = 0;
    // Copies a module's latest state without holding its worker up; false
    // for a name not configured.
    virtual bool Latest(const std::string& module, ModuleState& state) const = 0;
    // Hands a command in: `done` gets exactly one answer, possibly on
    // another thread, possibly before Submit returns (see AnswerFn); also
    // for a module or command that is not (or no longer) configured.
    virtual void Submit(CommandRequest request, AnswerFn done) = 0;
};

}  // namespace qmgw
