// The module calls as the library makes them.
#pragma once

#include "core/device_access.h"

namespace qmgw {

// The library's exports. Qm_Open must have succeeded before the first call.
class LibraryDeviceAccess : public DeviceAccess {
  public:
    // On RC_OK `values` is replaced by eight readings; with any other code it is left as it was.
    int ReadAnalogInputs(const std::string& host, std::vector<int>& values) override;
    int ReadAnalogOutputs(const std::string& host, std::vector<int>& values) override;
    int ReadDigitalInput(const std::string& host) override;
    int ReadDigitalOutput(const std::string& host) override;
    // Success gives three values: the two inputs, split from one call's bits, then the output.
    // Input bits 2 with output 1 give {0, 1, 1}. A negative code from either call is returned and
    // `values` stays untouched.
    int ReadPins(const std::string& host, std::vector<int>& values) override;
    int SetDigitalOutput(const std::string& host, int state) override;
    int SetAnalogOutput(const std::string& host, int channel, int value) override;
    int SetPinOutput(const std::string& host, int state) override;
    // `ip` is written only when the result is RC_OK.
    int FindAddress(const std::string& mac, std::string& ip) override;
    std::optional<std::string> NeighbourMac(const std::string& ip) override;
    std::string ScanSegment(double waitSeconds, std::vector<hostnet::FoundModule>& found) override;
    hostnet::ProbeResult CheckNewAddress(const std::string& ip, const std::string& mac) override;
    int AssignAddress(const std::string& mac, const std::string& ip) override;
};

}  // namespace qmgw
