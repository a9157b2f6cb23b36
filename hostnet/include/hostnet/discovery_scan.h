// A scan of the subnet: one discovery query to the broadcast address of the
// library's interface, then every datagram that arrives within the wait,
// into a ScanListing. The query and reply layout are the library's own
// (nio/protocol/qm_discovery_datagram.h), so a scan and Qm_Get_IPAddress always
// speak alike.
#pragma once

#include "hostnet/host_interface.h"
#include "hostnet/scan_listing.h"

#include <functional>
#include <string>

namespace hostnet {

// Called for each module as it is added to the listing, with the sender's
// dotted address and the hardware address.
using NewModuleTrace = std::function<void(const std::string& ip, const std::string& mac)>;

// Sends the query out of `interface` and collects for waitSeconds (a finite
// number, at most a minute; longer values are cut to it). Returns what went
// wrong, or an empty text when the wait ran its course.
std::string scanSubnet(const HostInterface& interface, double waitSeconds, ScanListing& listing,
                       const NewModuleTrace& trace = {});

}  // namespace hostnet
