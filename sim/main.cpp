// qm-devsim: one simulated network module. See `qm-devsim --help` and
// docs/simulator.md.

#include <fcntl.h>
#include <sys/epoll.h>
#include <sys/signalfd.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "command_protocol.h"
#include "control_server.h"
#include "discovery_server.h"
#include "event_loop.h"
#include "interface_address.h"
#include "module.h"
#include "options.h"
#include "pin_protocol.h"
#include "port_one_watch.h"
#include "setup_protocol.h"
#include "tcp_server.h"
#include "text_codec.h"

namespace {

using namespace devsim;

constexpr std::uint16_t kDiscoveryPort = 30718;
constexpr std::uint16_t kSetupPort = 9999;
constexpr std::uint16_t kCommandPort = 14001;
constexpr std::uint16_t kPinPort = 30704;

int Fail(const std::string& message) {
    std::fprintf(stderr, "qm-devsim: %s\n", message.c_str());
    return 1;
}

// SIGINT and SIGTERM arrive as a readable descriptor, so the loop ends
// between two events and every destructor runs.
int StopSignals() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigprocmask(SIG_BLOCK, &signals, nullptr);
    return signalfd(-1, &signals, SFD_NONBLOCK | SFD_CLOEXEC);
}

// Log and pid file are opened without following a link at their path: a
// module started by root must not write through a link someone planted.
std::FILE* OpenLogFile(const std::string& path) {
    const int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return nullptr;
    std::FILE* file = fdopen(fd, "a");
    if (!file) close(fd);
    return file;
}

// Replaces whatever is at `path` (a stale pid file, or a link: the link
// itself goes) with a new file holding the pid.
bool WritePidFile(const std::string& path) {
    unlink(path.c_str());
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    const std::string text = std::to_string(getpid()) + "\n";
    const bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    return close(fd) == 0 && written;
}

struct LogFile {
    std::FILE* file = stderr;
    ~LogFile() {
        if (file && file != stderr) std::fclose(file);
    }
};

int Run(const Options& options) {
    // ParseOptions has checked both values already.
    const auto mac = ParseMac(options.mac);
    const auto bind_address = ParseIpv4(options.bind);
    if (!mac || !bind_address) return Fail("unchecked --mac or --bind");

    LogFile log_file;
    if (!options.log_path.empty()) {
        log_file.file = OpenLogFile(options.log_path);
        if (!log_file.file) return Fail("--log " + options.log_path + ": " + std::strerror(errno));
    }
    ExchangeLog log(log_file.file, options.quiet);
    Module module(log);
    module.mac = *mac;
    if (!options.firmware.empty()) {
        module.state.firmware = options.firmware;
        module.state.firmware.resize(kFirmwareTextLength, ' ');
    }

    std::string error;
    std::unique_ptr<InterfaceAddress> interface;
    if (!options.interface_name.empty()) {
        if (!InPrivateNetworkNamespace()) {
            return Fail(
                "--interface changes the interface's address, so it is refused outside a network "
                "namespace of its own; run qm-devsim with `ip netns exec NAME` (namespace from `ip "
                "netns add`)");
        }
        interface = InterfaceAddress::Open(options.interface_name, &error);
        if (!interface) return Fail("--interface: " + error);
        auto hardware = interface->HardwareAddress();
        if (hardware && *hardware != *mac) {
            log.Event("warning: " + options.interface_name + " has hardware address " +
                      FormatMac(*hardware) + ", not " + FormatMac(*mac) +
                      ": packets for the module will not reach it");
        }
    }

    module.current_address = [&]() -> std::string {
        if (!interface) return options.bind;
        auto address = interface->Address();
        return address ? FormatIpv4(*address) : "none";
    };
    module.take_address = [&](std::uint32_t address, const std::string& reason) {
        if (!interface) {
            log.Event("address " + FormatIpv4(address) + " from " + reason +
                      " not taken: no --interface");
            return false;
        }
        const std::string before = module.current_address();
        std::string problem;
        if (!interface->Replace(address, &problem)) {
            log.Event("address " + FormatIpv4(address) + " from " + reason + " failed: " + problem);
            return false;
        }
        log.Event("address " + before + " -> " + FormatIpv4(address) + " (" + reason + ")");
        return true;
    };

    EventLoop loop;
    if (!loop.ok()) return Fail(std::string("epoll: ") + std::strerror(errno));

    DiscoveryServer discovery(loop, module);
    TcpChannelServer setup(loop, module, Channel::kSetup, [&module] {
        return std::make_unique<SetupSession>(
            module.journal.setup(), [&module](std::uint32_t address) {
                return module.take_address(address, "setup records");
            });
    });
    TcpChannelServer command(loop, module, Channel::kCommand,
                             [&module] { return std::make_unique<CommandSession>(module.state); });
    TcpChannelServer pin(loop, module, Channel::kPin,
                         [&module] { return std::make_unique<PinSession>(module.state); });
    if (!discovery.Listen(*bind_address, kDiscoveryPort, &error) ||
        !setup.Listen(*bind_address, kSetupPort, &error) ||
        !command.Listen(*bind_address, kCommandPort, &error) ||
        !pin.Listen(*bind_address, kPinPort, &error)) {
        return Fail(error);
    }

    std::unique_ptr<PortOneWatch> watch;
    if (interface) {
        watch = std::make_unique<PortOneWatch>(
            loop, *mac, [&interface] { return interface->Address(); },
            [&module](std::uint32_t address) {
                module.take_address(address, "TCP packet to port 1");
            });
        if (!watch->Start(interface->index(), &error)) return Fail(error);
    }

    const int signal_fd = StopSignals();
    if (signal_fd < 0) return Fail(std::string("signalfd: ") + std::strerror(errno));
    loop.Watch(signal_fd, EPOLLIN, [&loop](std::uint32_t) { loop.Stop(); });

    // The control socket comes last: once it exists, the module is ready.
    ControlServer control(loop, module);
    if (!options.control_path.empty() && !control.Listen(options.control_path, &error))
        return Fail(error);
    if (!options.pid_file.empty() && !WritePidFile(options.pid_file)) {
        return Fail("--pid-file " + options.pid_file + ": " + std::strerror(errno));
    }

    log.Event("ready: mac " + FormatMac(*mac) + ", address " + module.current_address() +
              (interface ? ", interface " + interface->name() : std::string(", no interface")) +
              (options.control_path.empty() ? "" : ", control " + options.control_path));
    const int result = loop.Run();
    log.Event("stopped");
    loop.Unwatch(signal_fd);
    close(signal_fd);
    if (!options.pid_file.empty()) unlink(options.pid_file.c_str());
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    devsim::Options options;
    int exit_code = 0;
    if (!devsim::ParseOptions(argc, argv, options, exit_code)) return exit_code;
    return Run(options);
}
