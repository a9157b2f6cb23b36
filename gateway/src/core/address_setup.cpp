/*
 * AssignModuleAddress and ScanModules do their work through a DeviceAccess while holding one
 * shared mutex. An assignment first checks both texts, then asks whether the address can be taken,
 * and only then has the device assign it, so a refusal at either check changes no module. The
 * other two functions take no lock themselves: they survey the host's network interfaces, then
 * scan the segment or probe one address on it.
 */
#include "core/address_setup.h"

#include <arpa/inet.h>

#include <mutex>

#include "core/result_names.h"
#include "hostnet/address_text.h"
#include "hostnet/discovery_scan.h"
#include "hostnet/host_interface.h"

namespace qmgw {
namespace {

// One setup task at a time: two assignments must not race for an address,
// and a scan during an assignment would list a module half moved.
std::mutex& SetupMutex() {
    // A local static is built on first use, which C++11 makes thread-safe. The mutex is not
    // recursive, so code running under it must not call AssignModuleAddress or ScanModules.
    static std::mutex mutex;
    return mutex;
}

}  // namespace

AssignOutcome AssignModuleAddress(DeviceAccess& device, const std::string& macText,
                                  const std::string& ip) {
    AssignOutcome outcome;
    const std::optional<std::string> mac = hostnet::normalisedMac(macText);
    if (!mac) {
        outcome.error = "not a hardware address: six hex pairs joined by dashes or colons";
        return outcome;
    }
    if (!hostnet::isDottedIpv4(ip)) {
        outcome.error = "the new address is not a dotted IPv4 address such as 10.77.0.50";
        return outcome;
    }
    if (ip == "0.0.0.0" || ip == "255.255.255.255") {
        outcome.error = ip + " is no host's address";
        return outcome;
    }
    // Taken after the text checks, so malformed input is refused without waiting for a running
    // scan. Held from the check through the assignment, so that no other setup task here comes
    // between them.
    const std::lock_guard<std::mutex> lock(SetupMutex());
    const hostnet::ProbeResult check = device.CheckNewAddress(ip, *mac);
    switch (check.outcome) {
        case hostnet::ProbeResult::Outcome::Free:
        case hostnet::ProbeResult::Outcome::OutsideSubnet:  // the library says so with its code
            break;
        case hostnet::ProbeResult::Outcome::InUse:
            outcome.error = ip + " is already in use by " + check.holder + "; nothing was changed";
            return outcome;
        case hostnet::ProbeResult::Outcome::Failed:
            outcome.error = "nothing was changed: " + check.problem;
            return outcome;
    }
    outcome.code = device.AssignAddress(*mac, ip);
    if (*outcome.code != 0) outcome.error = ResultText(*outcome.code);
    return outcome;
}

std::vector<hostnet::FoundModule> ScanModules(DeviceAccess& device, std::string& problem) {
    const std::lock_guard<std::mutex> lock(SetupMutex());
    std::vector<hostnet::FoundModule> found;
    problem = device.ScanSegment(kScanWaitSeconds, found);
    return found;
}

std::string ScanLibrarySegment(double waitSeconds, std::vector<hostnet::FoundModule>& found) {
    const hostnet::InterfaceSurvey survey = hostnet::surveyInterfaces();
    // Unless exactly one interface is usable there is no single segment to scan; `found` then
    // stays as the caller passed it.
    if (!survey.listed || survey.usable != 1) return hostnet::surveyProblem(survey, "a scan");
    const hostnet::HostInterface& interface = survey.found;
    hostnet::ScanListing listing(ntohl(interface.address), ntohl(interface.netmask));
    const std::string problem = hostnet::scanSubnet(interface, waitSeconds, listing);
    // Filled in even when scanSubnet reports a problem, so a caller can receive modules and a
    // problem text together.
    found = listing.modules();
    return problem;
}

hostnet::ProbeResult CheckAddressOnSegment(const std::string& ip, const std::string& mac) {
    const std::optional<std::uint32_t> value = hostnet::dottedValue(ip);
    const hostnet::InterfaceSurvey survey = hostnet::surveyInterfaces();
    // Without a parsed address and exactly one usable interface the edge check is skipped, and
    // probeAddress alone decides the result.
    if (value && survey.listed && survey.usable == 1) {
        const std::string edge = hostnet::subnetEdgeProblem(*value, ntohl(survey.found.address),
                                                            ntohl(survey.found.netmask));
        if (!edge.empty()) {
            hostnet::ProbeResult refused;
            refused.outcome = hostnet::ProbeResult::Outcome::Failed;
            refused.problem = edge;
            return refused;
        }
    }
    return hostnet::probeAddress(ip, mac);
}

}  // namespace qmgw
