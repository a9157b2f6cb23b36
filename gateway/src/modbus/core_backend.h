// The gateway's core as the Modbus face's backend.
#pragma once

#include "core/gateway_core.h"
#include "modbus/modbus_backend.h"

namespace qmgw::modbus {

class CoreBackend : public ModbusBackend {
  public:
    // `core` must outlive this.
    explicit CoreBackend(GatewayCore& core) : core_(core) {}
    std::vector<ModuleConfig> Modules() const override { return core_.Modules(); }
    bool Latest(const std::string& module, ModuleState& state) const override {
        return core_.Latest(module, state);
    }
    void Submit(CommandRequest request, AnswerFn done) override {
        // The core answers nothing for a module or command it does not
        // know (a reload removed it since the map was made): answered here.
        const std::string module = request.module, command = request.command;
        if (!core_.Submit(std::move(request), done))
            done(CommandAnswer{command, std::nullopt, std::nullopt,
                               "module '" + module + "' has no command " + command + " now"});
    }

  private:
    GatewayCore& core_;
};

}  // namespace qmgw::modbus
