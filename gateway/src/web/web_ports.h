// What the web face needs of the rest of the gateway: the core as every face
// sees it (CoreView: the modules, their latest state, the command path) and
// the segment's setup tasks (scan and assign). The program hands in the real
// ones; the tests fakes.
#pragma once

#include <string>
#include <vector>

#include "core/address_setup.h"
#include "core/core_view.h"
#include "core/device_access.h"
#include "core/module_state.h"

namespace qmgw {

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
