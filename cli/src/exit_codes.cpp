/*
 * Translates the library's result codes into qmnio's exit statuses and holds the help text that
 * explains them. A failed open has a function of its own, because there the moment of failure
 * decides the status and not the code. The numbers in the help text are typed by hand, so a
 * changed status has to be changed there too.
 */
#include "exit_codes.h"

#include "Qm_Nio.h"

namespace qmnio {

ExitCode exitCodeForResult(int resultCode) {
    switch (resultCode) {
        case RC_OK: return EXIT_OK;
        case RC_BAD_ARGUMENT: return EXIT_USAGE;
        case RC_DEVICE_NOT_FOUND: return EXIT_NOT_FOUND;
        case RC_DEVICE_REJECTED: return EXIT_REJECTED;
        case RC_NOT_IN_SUBNET: return EXIT_NOT_IN_SUBNET;
        case RC_ARP_FAILED: return EXIT_NO_RIGHTS;
        case RC_SOCKETS_START_FAILED:
        case RC_SOCKETS_VERSION:
        case RC_IFLIST_SOCKET_FAILED:
        case RC_IFLIST_QUERY_FAILED:
        case RC_NO_INTERFACE:
        case RC_SEVERAL_INTERFACES: return EXIT_OPEN_FAILED;
        default:
            // Every other code is a step of the network exchange that failed.
            return resultCode >= 0 ? EXIT_OK : EXIT_COMMUNICATION;
    }
}

ExitCode exitCodeForOpenFailure(int resultCode) {
    // Every code but RC_OK gives the same status, even one that exitCodeForResult would call a
    // communication failure.
    return resultCode == RC_OK ? EXIT_OK : EXIT_OPEN_FAILED;
}

std::string exitCodeHelp() {
    return "Exit codes:\n"
           "  0  success\n"
           "  1  communication failure: no answer, connection failed, bad reply\n"
           "  2  usage error: bad command line, or an argument the library refused\n"
           "  3  not found: no device with that hardware address answered\n"
           "  4  rejected: the device answered the command with a rejection\n"
           "  5  the library could not open: it needs exactly one network\n"
           "     interface besides loopback (e.g. run inside a network namespace)\n"
           "  6  assign: the new address is outside this computer's subnet\n"
           "  7  assign: something else answers at the new address already;\n"
           "     nothing was changed (--force skips this check)\n"
           "  8  assign: this computer could not check or set the address: it needs\n"
           "     root rights and the arp command (/usr/sbin/arp, net-tools)\n";
}

}  // namespace qmnio
