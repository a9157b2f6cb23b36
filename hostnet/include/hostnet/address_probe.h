// The check that nothing answers at a module's new address yet, made before
// the library assigns it: a typo must not take over a PC's or another device's
// address. Three ARP probes on the interface the library uses (the one
// QM_NIO_INTERFACE chooses, when it is set), 250 ms
// apart, and one second in all to hear an answer. Needs CAP_NET_RAW (root).
#pragma once

#include <string>

namespace hostnet {

struct ProbeResult {
    enum class Outcome {
        Free,           // nobody but the device itself answered
        InUse,          // holder answered
        OutsideSubnet,  // the library refuses this address anyway (RC_NOT_IN_SUBNET)
        Failed,         // the check could not be made
    };
    Outcome outcome = Outcome::Failed;
    std::string holder;        // InUse: "02-11-22-33-44-01", or "this computer"
    std::string problem;       // Failed: what went wrong
    bool needsRights = false;  // Failed for want of the right to send raw packets
    std::string interface;     // the interface probed on, for -v
};

// ip: dotted address; deviceMac: the device that is to take ip, whose own
// answer (it may hold ip already) is no conflict.
ProbeResult probeAddress(const std::string& ip, const std::string& deviceMac);

}  // namespace hostnet
