// Finding the segment's modules and giving one a new address, for a face that
// offers the setup tasks (the web page): the same checks as the command-line
// tool makes before an assignment, then the library's call.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/device_access.h"
#include "hostnet/address_probe.h"
#include "hostnet/scan_listing.h"

namespace qmgw {

// How long a scan listens for replies.
constexpr double kScanWaitSeconds = 2.0;

struct AssignOutcome {
    std::optional<int> code;  // the library's result; unset: refused before it was called
    std::string error;        // why refused (or, with a code, what it means), else empty
};

// The address checks before an assignment, in this order: a hardware address
// and a dotted IPv4 address (0.0.0.0 and 255.255.255.255 are no host's), not
// the subnet's network or broadcast address and free on the segment
// (DeviceAccess::CheckNewAddress); then Qm_Set_IPAddress. An address
// outside the subnet goes to the library, which refuses it with its own
// code (RC_NOT_IN_SUBNET). Concurrent calls run one after the other.
AssignOutcome AssignModuleAddress(DeviceAccess& device, const std::string& mac,
                                  const std::string& ip);

// One scan of the segment; `problem` says why it could not be made.
std::vector<hostnet::FoundModule> ScanModules(DeviceAccess& device, std::string& problem);

// The real segment's side of DeviceAccess (app/device_access.cpp): the
// scan on the library's interface, and the checks of a new address.
std::string ScanLibrarySegment(double waitSeconds, std::vector<hostnet::FoundModule>& found);
hostnet::ProbeResult CheckAddressOnSegment(const std::string& ip, const std::string& mac);

}  // namespace qmgw
