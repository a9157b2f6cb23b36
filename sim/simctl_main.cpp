// qm-simctl: send control commands to a running qm-devsim by hand.
//   qm-simctl SOCKET COMMAND...   one command, its reply on standard output
//   qm-simctl SOCKET              one command per line from standard input
// The help text below is also the source of the manual page.

#include <cstdio>
#include <iostream>
#include <string>

#include "control_client.h"

#ifndef QM_SIMCTL_VERSION
#define QM_SIMCTL_VERSION "unknown"
#endif

namespace {

constexpr int kReplyError = 1;
constexpr int kUsageError = 2;

constexpr const char* kHelp =
    "Usage: qm-simctl SOCKET [COMMAND...]\n"
    "Sends control commands to a running qm-devsim through its control socket (the\n"
    "path given to qm-devsim --control) and prints each reply. With a COMMAND, its\n"
    "words form one command line; without, every line of standard input is one\n"
    "command. `qm-simctl SOCKET help` lists the commands.\n"
    "\n"
    "Options:\n"
    "  -h, --help     print this help and exit\n"
    "  --version      print the version and exit\n"
    "\n"
    "Exit status:\n"
    "  0  every reply is a success\n"
    "  1  a reply is an error, or the socket fails\n"
    "  2  usage error\n"
    "\n"
    "Examples:\n"
    "  qm-simctl /tmp/dev.ctl get state\n"
    "\n"
    "  qm-simctl /tmp/dev.ctl set ai 1 -250     (analog input 1 then reads -250)\n"
    "\n"
    "  qm-simctl /tmp/dev.ctl fault command reject only=c times=1\n";

int UsageError(const std::string& why) {
    std::fprintf(stderr, "qm-simctl: %s\nRun with --help for more information.\n", why.c_str());
    return kUsageError;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return UsageError("the control socket is required");
    const std::string first = argv[1];
    if (first == "--help" || first == "-h") {
        std::fputs(kHelp, stdout);
        return 0;
    }
    if (first == "--version") {
        std::puts("qm-simctl " QM_SIMCTL_VERSION);
        return 0;
    }
    // A socket path never starts with '-' here, so this is a mistyped option.
    if (first.rfind('-', 0) == 0) return UsageError("unknown option " + first);
    try {
        qmsim::SimControl control(argv[1], 2000);
        int status = 0;
        auto run = [&](const std::string& line) {
            std::string reply = control.Send(line);
            if (reply.rfind("error:", 0) == 0) status = kReplyError;
            if (!reply.empty()) std::cout << reply << '\n';
            std::cout.flush();
        };
        if (argc > 2) {
            std::string line = argv[2];
            for (int i = 3; i < argc; ++i) line += std::string(" ") + argv[i];
            run(line);
        } else {
            for (std::string line; std::getline(std::cin, line);) {
                if (!line.empty()) run(line);
            }
        }
        return status;
    } catch (const qmsim::ControlError& error) {
        std::fprintf(stderr, "qm-simctl: %s\n", error.what());
        return kReplyError;
    }
}
