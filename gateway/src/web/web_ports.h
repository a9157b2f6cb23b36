// What the web face needs of the rest of the gateway, as two small
// interfaces: the modules (their configuration, latest state and the command
// path: what GatewayCore offers every face) and the segment's setup tasks
// (scan and assign). The program hands in the real ones; the tests fakes.
#pragma once

#include <string>
#include <vector>

#include "core/address_setup.h"
#include "core/command_path.h"
#include "core/config.h"
#include "core/device_access.h"
#include "core/module_state.h"

namespace qmgw {

class ModuleSource {
  public:
    virtual ~ModuleSource() = default;
    virtual std::vector<ModuleConfig> Modules() const = 0;
    virtual bool Latest(const std::string& module, ModuleState& state) const = 0;
    // Exactly one answer, maybe on another thread (GatewayCore::Submit).
    virtual void Submit(CommandRequest request, AnswerFn done) = 0;
};

// Any core with GatewayCore's three calls.
template <class Core>
class CoreModuleSource final : public ModuleSource {
  public:
    explicit CoreModuleSource(Core& core) : core_(core) {}
    std::vector<ModuleConfig> Modules() const override { return core_.Modules(); }
    bool Latest(const std::string& module, ModuleState& state) const override {
        return core_.Latest(module, state);
    }
    void Submit(CommandRequest request, AnswerFn done) override {
        core_.Submit(std::move(request), std::move(done));
    }

  private:
    Core& core_;
};

class SegmentSetup {
  public:
    virtual ~SegmentSetup() = default;
    // Blocks for the scan's wait; `problem` says why it could not be made.
    virtual std::vector<hostnet::FoundModule> Scan(std::string& problem) = 0;
    virtual AssignOutcome Assign(const std::string& mac, const std::string& ip) = 0;
};

// The setup tasks through the core's functions on a DeviceAccess.
class DeviceSegmentSetup final : public SegmentSetup {
  public:
    explicit DeviceSegmentSetup(DeviceAccess& device) : device_(device) {}
    std::vector<hostnet::FoundModule> Scan(std::string& problem) override {
        return ScanModules(device_, problem);
    }
    AssignOutcome Assign(const std::string& mac, const std::string& ip) override {
        return AssignModuleAddress(device_, mac, ip);
    }

  private:
    DeviceAccess& device_;
};

}  // namespace qmgw
