// qm-gateway: the QM modules of one network segment as MQTT topics.
#include <mosquitto.h>
#include <signal.h>
#include <sys/prctl.h>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "app/gateway.h"
#include "core/config_reader.h"
#include "core/log.h"
#include "modbus/register_map.h"
#include "web/password_hash.h"

namespace {

// Printed to standard error after a mistake on the command line. kHelp opens with the same two
// lines, so a new option has to be added in both texts.
const char kUsage[] =
    "Usage: qm-gateway [--check-config|--modbus-map] [--log-level LEVEL] CONFIG_FILE\n"
    "       qm-gateway --hash-password\n";

// Printed to standard output by --help. The text repeats facts that the code holds elsewhere: the
// 5 s of a stop is kStopBound in gateway.cpp, and the exit statuses are the constants of
// gateway.h. A change there needs a change here.
const char kHelp[] =
    "Usage: qm-gateway [--check-config|--modbus-map] [--log-level LEVEL] CONFIG_FILE\n"
    "       qm-gateway --hash-password\n"
    "Publish the readings of QM network modules to an MQTT broker and take\n"
    "commands for their outputs from it, and serve them to Modbus TCP clients\n"
    "when the configuration has a modbus section (Linux only).\n"
    "\n"
    "Options:\n"
    "  --check-config     check CONFIG_FILE, print every problem as\n"
    "                     FILE:LINE:COLUMN: message, and exit (0 when it is usable,\n"
    "                     2 when not)\n"
    "  --modbus-map       print the Modbus registers of CONFIG_FILE as CSV (unit,\n"
    "                     module, table, address, count, type, kind, channel, name,\n"
    "                     unit_text, access), for a SCADA's tag import, and exit\n"
    "  --log-level LEVEL  log only lines of LEVEL and more important ones: error,\n"
    "                     warning, notice or info (the default: every line)\n"
    "  --hash-password    read a password from standard input (its first line) and\n"
    "                     print its hash (yescrypt) for a line NAME:ROLE:HASH of the\n"
    "                     web page's users file\n"
    "  -h, --help         show this help and exit\n"
    "  --version          show the version and exit\n"
    "\n"
    "Without --check-config the gateway runs until SIGTERM or SIGINT: it polls\n"
    "each module on its own thread, publishes retained readings and statuses under\n"
    "the topic prefix, and answers every command on the module's result topic.\n"
    "Commands published with the retain flag, past their MQTT 5 expiry, or with a\n"
    "response topic outside the configured prefix are answered, not carried out.\n"
    "It logs to standard error, a level per line. The broker password is read from\n"
    "the file that the configuration names and is never printed; core dumps are\n"
    "off.\n"
    "\n"
    "Environment: QM_NIO_INTERFACE names the modules' network interface (name or\n"
    "IPv4 address) on a machine with several; the configuration key interface\n"
    "sets it. Without either the library needs exactly one network interface\n"
    "besides loopback.\n"
    "\n"
    "Signals: SIGTERM and SIGINT stop it: no new commands, every worker ends its\n"
    "call in progress, 5 s at most whatever a module does (a call still under way\n"
    "then is not waited for), the commands still waiting are answered as not\n"
    "carried out, the last states and answers are published, then \"offline\"; the\n"
    "outputs stay as they are. SIGHUP reads the configuration again: a usable file\n"
    "is applied (modules added, removed and changed, broker settings), the modules\n"
    "that did not change go on undisturbed, and the broker connection is made anew\n"
    "only for new broker settings or a new topic prefix; a file with problems is\n"
    "logged and the gateway runs on as before.\n"
    "\n"
    "Exit status:\n"
    "  0  after SIGTERM or SIGINT, or a usable file with --check-config\n"
    "  1  a fault that a later start may not meet: the device library cannot be\n"
    "     opened (for instance the network interface is not up yet)\n"
    "  2  usage error, or a configuration file with problems\n"
    "  3  what a restart cannot mend: the broker refuses the credentials, the\n"
    "     client id or the protocol version, the TLS files are unusable, or the\n"
    "     broker's certificate does not verify\n"
    "\n"
    "Modbus TCP: with a modbus section the gateway serves each module on its\n"
    "unit id (modbus_unit, 1-247; by default its place in the list) and itself\n"
    "on unit 255, one thread serving every connection. Reads come from the latest\n"
    "readings and never cause an exchange with a module; writes (only with\n"
    "writable: true) take the command path of MQTT and are answered once the\n"
    "module has confirmed them. Modbus has no login: the listen address (the\n"
    "default 127.0.0.1:1502), the allow list of client networks and writable\n"
    "are the protection. A port below 1024 needs CAP_NET_BIND_SERVICE\n"
    "(AmbientCapabilities= in the unit).\n"
    "\n"
    "With a web: section it also serves a web page (web.md): a live table of the\n"
    "modules with their readings and health, switches for their outputs, and the\n"
    "scan of the segment and the assignment of addresses, for the users of the\n"
    "users file by role (view, operator, admin).\n"
    "\n"
    "The configuration keys, the topics and the payloads are described in\n"
    "gateway.md, the Modbus registers in modbus.md, the web page in web.md,\n"
    "installed with the example configuration under share/doc/Qm_Nio/qm-gateway/.\n";

// The first line of standard input, hashed; nothing of it is ever printed.
int PrintPasswordHash() {
    std::string password;
    // Input that ends at once and an empty first line are both refused here, so neither gets a
    // hash.
    if (!std::getline(std::cin, password) || password.empty()) {
        std::cerr << "qm-gateway: --hash-password reads the password from standard input\n";
        return qmgw::kExitUsage;
    }
    // getline drops the line feed only. Input with CRLF line ends would leave a carriage return in
    // the password, and its hash would then not match the password as a user types it.
    if (!password.empty() && password.back() == '\r') password.pop_back();
    const std::string hash = qmgw::HashPassword(password);
    std::fill(password.begin(), password.end(), '\0');
    // An empty hash is how HashPassword reports a failure; it must not reach standard output,
    // where it could be pasted into a users file.
    if (hash.empty()) {
        std::cerr << "qm-gateway: libcrypt could not hash the password\n";
        return 1;
    }
    std::cout << hash << '\n';
    return 0;
}

// The entries already carry their FILE:LINE:COLUMN position, so they are printed as they are, one
// per line, with the count last. Returning kExitUsage lets main pass the result straight on as its
// exit status.
int ShowProblems(const std::vector<std::string>& errors) {
    for (const std::string& error : errors) std::cerr << error << '\n';
    std::cerr << "qm-gateway: " << errors.size() << (errors.size() == 1 ? " problem" : " problems")
              << " in the configuration\n";
    return qmgw::kExitUsage;
}

}  // namespace

// Runs in a fixed order: the options, then the configuration file, then the modes that only print,
// and last the gateway itself. The signal mask and the MQTT library are set up only on that last
// path, so the printing modes start no worker and open no connection.
int main(int argc, char** argv) {
    // A core dump would hold the broker password: none, and no ptrace by
    // other processes of the same user either.
    prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
    // The two modes are only noted while the words are read, because the configuration file may be
    // named before or after them.
    bool checkOnly = false;
    bool modbusMap = false;
    std::string path;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // --help, --version and --hash-password act as soon as they are met: words after them are
        // not looked at, while a bad word before them has already ended the run.
        if (arg == "--help" || arg == "-h") {
            std::cout << kHelp;
            return 0;
        }
        if (arg == "--version") {
            std::cout << "qm-gateway " << QM_GATEWAY_VERSION << '\n';
            return 0;
        }
        if (arg == "--hash-password") return PrintPasswordHash();
        if (arg == "--check-config") {
            checkOnly = true;
        } else if (arg == "--modbus-map") {
            modbusMap = true;
        } else if (arg == "--log-level" || arg.rfind("--log-level=", 0) == 0) {
            // Both forms arrive here: "--log-level info" takes the next word and steps `i` past
            // it, "--log-level=info" takes what follows the equals sign. When the option is the
            // last word, `word` stays empty and the message leaves out its "not ..." part.
            std::string word;
            if (arg != "--log-level")
                word = arg.substr(std::string("--log-level=").size());
            else if (i + 1 < argc)
                word = argv[++i];
            qmgw::LogLevel level;
            if (!qmgw::ParseLogLevel(word, level)) {
                std::cerr << "qm-gateway: --log-level takes error, warning, notice or info"
                          << (word.empty() ? "" : ", not " + word) << '\n'
                          << kUsage;
                return qmgw::kExitUsage;
            }
            // Takes effect at once, before the configuration is read, so it also holds for what is
            // logged from then on. If the option is given twice, the later one wins.
            qmgw::SetLogLevel(level);
        } else if (arg.size() > 1 && arg[0] == '-') {
            // A single "-" does not come here, because the test asks for more than one character;
            // it is taken as a file name.
            std::cerr << "qm-gateway: unknown option " << arg << '\n' << kUsage;
            return qmgw::kExitUsage;
        } else if (path.empty()) {
            path = arg;
        } else {
            std::cerr << "qm-gateway: more than one configuration file\n" << kUsage;
            return qmgw::kExitUsage;
        }
    }
    // Tested after the loop, so the order in which the two options were given makes no difference.
    if (checkOnly && modbusMap) {
        std::cerr << "qm-gateway: --check-config and --modbus-map go alone\n" << kUsage;
        return qmgw::kExitUsage;
    }
    // An empty word on the command line also ends here, since it leaves `path` empty.
    if (path.empty()) {
        std::cerr << "qm-gateway: no configuration file given\n" << kUsage;
        return qmgw::kExitUsage;
    }

    const qmgw::ConfigResult read = qmgw::ReadConfigFile(path);
    // All modes pass this point, so nothing below sees a configuration with problems: --modbus-map
    // prints no partial table and the gateway does not start on half a file.
    if (!read.errors.empty()) return ShowProblems(read.errors);
    // A reference into `read`, which therefore has to live until RunGateway has returned.
    const qmgw::Config& config = read.config;
    if (modbusMap) {
        // Only the CSV goes to standard output, so it can be redirected straight into a file for
        // import.
        std::cout << qmgw::modbus::MapCsv(qmgw::modbus::ConfigRows(config));
        return 0;
    }
    if (checkOnly) {
        // A summary without the password: at most whether one is set.
        std::cout << path << ": usable: broker " << config.broker.host << ':' << config.broker.port
                  << (config.broker.tls ? " with TLS" : "") << ", MQTT "
                  << (config.broker.mqttVersion == 5 ? "5" : "3.1.1") << ", client id "
                  << config.broker.clientId
                  << (config.broker.username.empty() ? "" : ", user " + config.broker.username)
                  << (config.broker.password.empty() ? "" : " with a password") << ", "
                  << config.modules.size() << (config.modules.size() == 1 ? " module" : " modules")
                  << " under " << config.topicPrefix << "/";
        // The page's part appears only with a web section. Without a users file it says "loopback
        // without login", otherwise it gives the number of users read from that file.
        if (config.web)
            std::cout << ", web page on " << config.web->listenAddress << ':' << config.web->port
                      << (config.web->tlsCertFile.empty() ? "" : " with TLS") << " for "
                      << (config.web->usersFile.empty()
                              ? std::string("loopback without login")
                              : std::to_string(config.web->users.size()) + " users");
        std::cout << '\n';
        return 0;
    }

    // Every thread inherits this mask; the main thread alone takes the
    // signals, with sigtimedwait.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGHUP);
    // Has to come before mosquitto_lib_init and RunGateway. A thread started earlier would keep
    // these signals unblocked, and SIGTERM delivered there would end the process by its default
    // action, without the orderly stop. sigtimedwait also relies on the signals being blocked.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    // Without this, a write to a connection that the other side has closed could end the whole
    // process; ignored, the write fails with EPIPE and the caller can deal with it.
    signal(SIGPIPE, SIG_IGN);

    // libmosquitto wants this call before its other functions and the cleanup after the last of
    // them. The order holds because RunGateway creates its MQTT face and destroys it again before
    // it returns.
    mosquitto_lib_init();
    // Does not return when a module call is still stuck after the stop: RunGateway then leaves
    // through std::_Exit, and the cleanup below is skipped.
    const int status = qmgw::RunGateway(config, path);
    mosquitto_lib_cleanup();
    return status;
}
