// qmnio's exit status: one number per kind of failure, so that a script can
// react to "not found" differently from "no answer".
#pragma once

#include <string>

namespace qmnio {

enum ExitCode : int {
    EXIT_OK = 0,
    EXIT_COMMUNICATION = 1,   // the device did not answer, or the exchange failed
    EXIT_USAGE = 2,           // bad command line, or an argument the library refused
    EXIT_NOT_FOUND = 3,       // no device with that hardware address answered
    EXIT_REJECTED = 4,        // the device answered the command with a rejection
    EXIT_OPEN_FAILED = 5,     // the library found no single usable network interface
    EXIT_NOT_IN_SUBNET = 6,   // assign: the new address is outside this computer's subnet
    EXIT_ADDRESS_IN_USE = 7,  // assign: something else answers at the new address already
    EXIT_NO_RIGHTS = 8,  // assign: no root rights, or no arp command, to check or set the address
};

// The exit status for a failed library call's result code (negative).
ExitCode exitCodeForResult(int resultCode);

// The exit status when Qm_Open itself failed with resultCode.
ExitCode exitCodeForOpenFailure(int resultCode);

// The table of exit codes as --help shows it.
std::string exitCodeHelp();

}  // namespace qmnio
