/*
 * Defines the command line of qm-devsim with CLI11 and fills an Options value from it. Each option
 * is bound to a field of the caller's Options, and the check functions refuse malformed values
 * while parsing. ParseOptions returns true when the program should go on; otherwise it has printed
 * something and set the exit code.
 */
#include "options.h"

#include <CLI/CLI.hpp>
#include <cstdio>

#include "device_state.h"
#include "text_codec.h"

#ifndef QM_DEVSIM_VERSION
// Used when the build defines no version. Any replacement must be a string literal too, because it
// is joined to "qm-devsim " by literal concatenation.
#define QM_DEVSIM_VERSION "unknown"
#endif

namespace devsim {
namespace {

// CLI11 validators: an empty string accepts the value, any other text is the
// reason it is refused.
CLI::Validator Checked(std::string (*check)(const std::string&)) {
    return CLI::Validator([check](std::string& value) { return check(value); }, "");
}

// Uses the same parser that later converts the value, so what passes here also converts there.
std::string CheckMac(const std::string& value) {
    return ParseMac(value) ? "" : "expected six hex pairs separated by '-' or ':', got " + value;
}

std::string CheckIpv4(const std::string& value) {
    return ParseIpv4(value) ? "" : "not a dotted IPv4 address: " + value;
}

// The limit comes from kFirmwareTextLength, but the number 20 is written out in this message and
// in the help for --firmware; change them together. size() counts bytes.
std::string CheckFirmware(const std::string& value) {
    return value.size() <= kFirmwareTextLength ? "" : "at most 20 characters";
}

}  // namespace

// Options not given on the command line leave their fields alone, so the defaults are whatever
// `options` holds on entry; capture_default_str shows those in the help. `exit_code` is set only
// when the result is false.
bool ParseOptions(int argc, char** argv, Options& options, int& exit_code) {
    CLI::App app{
        "qm-devsim: plays one network module of the QM devices (or many, --modules), with\n"
        "its analog input, analog output, digital I/O and pin I/O devices. It answers\n"
        "discovery on UDP 30718, the setup channel on TCP 9999, the command channel on\n"
        "TCP 14001 and the pin channel on TCP 30704, and with --interface takes a new\n"
        "address by the ARP method. Stop it with SIGTERM or Ctrl-C.",
        "qm-devsim"};
    app.set_version_flag("--version", "qm-devsim " QM_DEVSIM_VERSION, "Print the version and exit");
    app.footer(
        "Exit status:\n"
        "  0  stopped by SIGTERM or Ctrl-C\n"
        "  1  it cannot start: a port in use, a missing interface, no log file\n"
        "  2  usage error");
    app.add_option("--mac", options.mac,
                   "hardware address in discovery replies, and the one the ARP method watches")
        ->capture_default_str()
        ->check(Checked(CheckMac));
    app.add_option("--bind", options.bind,
                   "local IPv4 address of all channels (e.g. 127.0.9.1 for tests on loopback)")
        ->capture_default_str()
        ->check(Checked(CheckIpv4));
    app.add_option(
        "--interface", options.interface_name,
        "interface whose address the module owns: watched for TCP packets to port 1 and\n"
        "replaced when the module takes a new address; refused in the machine's own\n"
        "network namespace (run inside `ip netns exec`)");
    app.add_option("--control", options.control_path,
                   "UNIX socket for the control commands (send `help`)");
    app.add_option("--log", options.log_path,
                   "append the exchange log to this file instead of standard error\n"
                   "(a link at this path is refused, not followed)");
    app.add_flag("-q,--quiet", options.quiet,
                 "log only start, stop and address changes, not every exchange");
    app.add_option("--pid-file", options.pid_file,
                   "write the process id here once ready, replacing what is there (a link\n"
                   "too, never followed); removed at exit");
    app.add_option("--firmware", options.firmware, "firmware version text (at most 20 characters)")
        ->check(Checked(CheckFirmware));
    auto* table =
        app.add_option("--modules", options.module_table,
                       "serve many modules in this one process: one line per module in FILE,\n"
                       "`NAMESPACE MAC CONTROL LOG`; each module makes its sockets in network\n"
                       "namespace /run/netns/NAMESPACE, and --bind, --interface, --quiet and\n"
                       "--firmware apply to every module (not with --mac, --control, --log)");
    table->type_name("FILE");
    // excludes() looks options up by name, so these three must be registered before this point.
    // Combining any of them with --modules is then a usage error.
    for (const char* single : {"--mac", "--control", "--log"}) table->excludes(single);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        // CLI11 reports --help and --version by exception as well, with exit code 0; app.exit
        // prints the requested text and returns that code.
        if (error.get_exit_code() == 0) {  // --help or --version
            exit_code = app.exit(error);
            return false;
        }
        std::fprintf(stderr, "qm-devsim: %s\nRun with --help for more information.\n",
                     error.what());
        // Replaces CLI11's own error codes, which differ by kind of mistake, with the single usage
        // status.
        exit_code = kUsageError;
        return false;
    }
    return true;
}

}  // namespace devsim
