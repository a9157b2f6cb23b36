// What the Modbus face needs of the gateway's core: the modules, a module's
// latest state, and the command path. GatewayCore has these calls
// (core_backend.h hands them on); the tests give a scripted stand-in.
#pragma once

#include <string>
#include <vector>

#include "core/command_path.h"
#include "core/config.h"
#include "core/module_state.h"

namespace qmgw::modbus {

class ModbusBackend {
  public:
    virtual ~ModbusBackend() = default;
    virtual std::vector<ModuleConfig> Modules() const = 0;
    // Copies a module's latest state; false for a name not configured.
    virtual bool Latest(const std::string& module, ModuleState& state) const = 0;
    // Exactly one answer per request, possibly on another thread, possibly
    // before Submit returns.
    virtual void Submit(CommandRequest request, AnswerFn done) = 0;
};

}  // namespace qmgw::modbus
