// qm-gateway: the QM modules of one network segment as MQTT topics.
#include <mosquitto.h>
#include <signal.h>

#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "config_reader.h"
#include "gateway.h"

namespace {

// Goes to standard error after a command line mistake, together with exit status 2; --help prints
// the longer text to standard output and counts as success.
const char kUsage[] = "Usage: qm-gateway [--check-config] CONFIG_FILE\n";

const char kHelp[] =
    "Usage: qm-gateway [--check-config] CONFIG_FILE\n"
    "Publish the readings of QM network modules to an MQTT broker and take\n"
    "commands for their outputs from it (Linux only).\n"
    "\n"
    "Options:\n"
    "  --check-config  check CONFIG_FILE, print every problem as FILE:LINE:COLUMN:\n"
    "                  message, and exit (0 when it is usable, 2 when not)\n"
    "  -h, --help      show this help and exit\n"
    "  --version       show the version and exit\n"
    "\n"
    "Without --check-config the gateway runs until SIGTERM or SIGINT: it polls\n"
    "each module on its own thread, publishes retained readings and statuses under\n"
    "the topic prefix, and answers every command on the module's result topic.\n"
    "It logs to standard error. The broker password is read from the file that\n"
    "the configuration names and is never printed.\n"
    "\n"
    "Environment: QM_NIO_INTERFACE names the modules' network interface (name or\n"
    "IPv4 address) on a machine with several; the configuration key interface\n"
    "sets it. Without either the library needs exactly one network interface\n"
    "besides loopback.\n"
    "\n"
    "Exit status: 0 after SIGTERM or SIGINT (or a usable file with --check-config),\n"
    "1 when the gateway cannot run (the library cannot be opened, the broker refuses\n"
    "the credentials, the server certificate does not verify), 2 for a usage error\n"
    "or a configuration file with problems.\n"
    "\n"
    "The configuration keys, the topics and the payloads are described in\n"
    "docs/gateway.md.\n";

// Prints the problems as the reader worded them, then a total, and returns the exit status for
// main to pass on. One error ends in "1 problem", three in "3 problems".
int ShowProblems(const std::vector<std::string>& errors) {
    for (const std::string& error : errors) std::cerr << error << '\n';
    std::cerr << "qm-gateway: " << errors.size() << (errors.size() == 1 ? " problem" : " problems")
              << " in the configuration\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    bool checkOnly = false;
    std::string path;
    // Arguments take effect from left to right, and --help and --version end the program on the
    // spot. So "--help --bogus" shows the help and exits with 0, while "--bogus --help" stops at
    // the unknown option with 2.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::cout << kHelp;
            return 0;
        }
        if (arg == "--version") {
            std::cout << "qm-gateway " << QM_GATEWAY_VERSION << '\n';
            return 0;
        }
        if (arg == "--check-config") {
            checkOnly = true;
        } else if (arg.size() > 1 && arg[0] == '-') {
            std::cerr << "qm-gateway: unknown option " << arg << '\n' << kUsage;
            return 2;
        } else if (path.empty()) {
            // A lone "-" lands here too, because the option test above wants more than one
            // character. An empty argument leaves path empty and so ends in the "no configuration
            // file" error below.
            path = arg;
        } else {
            std::cerr << "qm-gateway: more than one configuration file\n" << kUsage;
            return 2;
        }
    }
    if (path.empty()) {
        std::cerr << "qm-gateway: no configuration file given\n" << kUsage;
        return 2;
    }

    const qmgw::ConfigResult read = qmgw::ReadConfigFile(path);
    // Problems end the run with or without --check-config, so the code below works with a
    // configuration that the reader found no fault with.
    if (!read.errors.empty()) return ShowProblems(read.errors);
    const qmgw::Config& config = read.config;
    if (checkOnly) {
        // A summary without the password: at most whether one is set.
        std::cout << path << ": usable: broker " << config.broker.host << ':' << config.broker.port
                  << (config.broker.tls ? " with TLS" : "") << ", MQTT "
                  << (config.broker.mqttVersion == 5 ? "5" : "3.1.1") << ", client id "
                  << config.broker.clientId
                  << (config.broker.username.empty() ? "" : ", user " + config.broker.username)
                  << (config.broker.password.empty() ? "" : " with a password") << ", "
                  << config.modules.size() << (config.modules.size() == 1 ? " module" : " modules")
                  << " under " << config.topicPrefix << "/\n";
        return 0;
    }

    // Every thread inherits this mask; the main thread alone takes the
    // signals, with sigtimedwait.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    // Must come before RunGateway starts any thread: a thread created earlier would keep the
    // signals unblocked, and their default action would end the process without an orderly stop.
    // Once blocked, a signal stays pending until sigtimedwait fetches it.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    // Writing to a socket whose peer has gone then fails with EPIPE, an ordinary error, where the
    // default action of SIGPIPE would kill the whole gateway.
    signal(SIGPIPE, SIG_IGN);

    // libmosquitto wants this before its other calls, and the cleanup after the last of them, so
    // the pair encloses the whole run of the gateway.
    mosquitto_lib_init();
    const int status = qmgw::RunGateway(config);
    mosquitto_lib_cleanup();
    return status;
}
