/*
 * Makes one discovery scan and prints what answered. runScan surveys the interfaces again to get
 * the broadcast address, lets scanSubnet fill a ScanListing during the wait, and then prints the
 * listing as JSON or as lines with notes on stderr. Failures go through fail, which keeps to the
 * chosen output form.
 */
#include "scan.h"

#include "exit_codes.h"
#include "hostnet/discovery_scan.h"
#include "hostnet/host_interface.h"
#include "module_listing.h"
#include "qm_discovery_datagram.h"

#include <arpa/inet.h>

#include <ostream>
#include <sstream>

namespace qmnio {
namespace {

// Stream output drops trailing zeros: 3.0 becomes "3" and 0.5 stays "0.5", where std::to_string
// would give "3.000000".
std::string secondsText(double seconds) {
    std::ostringstream text;
    text << seconds;
    return text.str();
}

// A scan that could not be made: a line on stderr, or with --json the JSON
// result that every run gives.
int fail(const Request& request, Console& console, const std::string& what) {
    if (request.json) {
        console.out << scanFailureJson(what) << '\n' << std::flush;
    } else {
        console.err << "qmnio: scan: " << what << '\n' << std::flush;
    }
    return EXIT_COMMUNICATION;
}

}  // namespace

int runScan(const Request& request, Console& console) {
    // The interface Qm_Open has just accepted, chosen by the same rule.
    const hostnet::InterfaceSurvey survey = hostnet::surveyInterfaces();
    if (!survey.listed || survey.usable != 1) {
        return fail(request, console,
                    "could not find the broadcast address of this computer's subnet: " +
                        hostnet::surveyProblem(survey, "a scan"));
    }
    const hostnet::HostInterface& interface = survey.found;
    if (request.verbose) {
        console.err << "qmnio: on interface " << interface.name << " ("
                    << hostnet::dottedAddress(ntohl(interface.address)) << "), discovery query to "
                    << hostnet::dottedAddress(ntohl(interface.broadcast)) << ':'
                    << QM_DISCOVERY_PORT << ", waiting " << request.waitSeconds
                    << " s for replies\n"
                    << std::flush;
    }
    // The survey's addresses are in network byte order, the listing takes host order.
    ScanListing listing(ntohl(interface.address), ntohl(interface.netmask));
    // Without -v the trace stays empty and replies are not reported as they come in.
    hostnet::NewModuleTrace trace;
    if (request.verbose) {
        trace = [&console](const std::string& ip, const std::string& mac) {
            console.err << "qmnio: reply from " << ip << ": " << mac << '\n' << std::flush;
        };
    }
    const std::string problem = hostnet::scanSubnet(interface, request.waitSeconds, listing, trace);
    if (!problem.empty()) return fail(request, console, problem);

    const std::string waitText = secondsText(request.waitSeconds);
    if (request.json) {
        console.out << scanJson(listing, waitText) << '\n';
    } else {
        for (const FoundModule& module : listing.modules())
            console.out << moduleLine(module) << '\n';
        for (const std::string& note : scanNotes(listing, waitText)) console.err << note << '\n';
    }
    console.out << std::flush;
    console.err << std::flush;
    // A scan without a listed module is no failure of the scan, yet it has an exit status of its
    // own, after the output has been printed as usual.
    return listing.listed() == 0 ? EXIT_NOT_FOUND : EXIT_OK;
}

}  // namespace qmnio
