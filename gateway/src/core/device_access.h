// What a module worker asks of a module, one call each: the library behind
// it in the program, a scripted stand-in in the tests. Every call returns the
// library's result code (negative) or 0 / a state of 0 or more.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "hostnet/address_probe.h"
#include "hostnet/scan_listing.h"

namespace qmgw {

class DeviceAccess {
  public:
    virtual ~DeviceAccess() = default;
    virtual int ReadAnalogInputs(const std::string& host,
                                 std::vector<int>& values) = 0;  // 8 values
    virtual int ReadAnalogOutputs(const std::string& host,
                                  std::vector<int>& values) = 0;  // 4 codes
    virtual int ReadDigitalInput(const std::string& host) = 0;
    virtual int ReadDigitalOutput(const std::string& host) = 0;
    virtual int ReadPins(const std::string& host, std::vector<int>& values) = 0;  // in1, in2, out
    virtual int SetDigitalOutput(const std::string& host, int state) = 0;
    virtual int SetAnalogOutput(const std::string& host, int channel, int value) = 0;
    virtual int SetPinOutput(const std::string& host, int state) = 0;
    // The current address of the module with this hardware address.
    virtual int FindAddress(const std::string& mac, std::string& ip) = 0;
    // The hardware address that this host's neighbour table holds for `ip`
    // (upper case with dashes), empty when it holds none, unset when the
    // table cannot be read.
    virtual std::optional<std::string> NeighbourMac(const std::string& ip) = 0;
    // The segment's setup (the web page): the modules that answer one
    // discovery query within `waitSeconds` (an empty text, or why the scan
    // could not be made); whether anything but module `mac` holds `ip`, or
    // why `ip` cannot be a module's address; Qm_Set_IPAddress(mac, ip, 0).
    virtual std::string ScanSegment(double waitSeconds,
                                    std::vector<hostnet::FoundModule>& found) = 0;
    virtual hostnet::ProbeResult CheckNewAddress(const std::string& ip, const std::string& mac) = 0;
    virtual int AssignAddress(const std::string& mac, const std::string& ip) = 0;
};

}  // namespace qmgw
