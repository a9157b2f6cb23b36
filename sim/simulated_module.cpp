/*
 * Builds one simulated module from its settings and ties its servers to shared state. Start opens
 * the log, enters the network namespace if one is named, and runs Open, which prepares the
 * optional interface, then the discovery, setup, command and pin channels, then the port 1 watch,
 * and last the control socket. The sessions work on the one Module held here, so a pin write and a
 * command see the same device state. New addresses from the setup channel and from the watch both
 * end in TakeAddress, which changes the interface and logs the result.
 */
#include "simulated_module.h"

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>
#include <optional>

#include "network_namespace.h"
#include "pin_protocol.h"
#include "setup_protocol.h"
#include "text_codec.h"

namespace devsim {
namespace {

constexpr std::uint16_t kDiscoveryPort = 30718;
constexpr std::uint16_t kSetupPort = 9999;
constexpr std::uint16_t kCommandPort = 14001;
constexpr std::uint16_t kPinPort = 30704;

// The log is opened without following a link at its path: a module started by
// root must not write through a link someone planted.
std::FILE* OpenLogFile(const std::string& path) {
    const int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return nullptr;
    std::FILE* file = fdopen(fd, "a");
    // When fdopen fails the descriptor still belongs to this function; when it succeeds, fclose on
    // the stream closes it.
    if (!file) close(fd);
    return file;
}

}  // namespace

// Members are initialised in the order of their declaration, and module_ is built from log_, so
// log_ has to stay declared before it.
SimulatedModule::SimulatedModule(EventLoop& loop, const ModuleSettings& settings,
                                 std::FILE* log_file)
    : loop_(loop),
      settings_(settings),
      log_file_(log_file),
      log_(log_file, settings.quiet),
      module_(log_) {}

// Members would otherwise be destroyed only after this body, when the log file is already closed,
// hence the explicit resets.
SimulatedModule::~SimulatedModule() {
    // The servers go before the log they write to.
    control_.reset();
    watch_.reset();
    pin_.reset();
    command_.reset();
    setup_.reset();
    discovery_.reset();
    // Standard error belongs to the whole process and may be shared with other modules, so it
    // stays open.
    if (log_file_ && log_file_ != stderr) std::fclose(log_file_);
}

std::unique_ptr<SimulatedModule> SimulatedModule::Start(EventLoop& loop,
                                                        const ModuleSettings& settings,
                                                        std::string* error) {
    std::FILE* log_file = stderr;
    if (!settings.log_path.empty()) {
        log_file = OpenLogFile(settings.log_path);
        if (!log_file) {
            *error = "--log " + settings.log_path + ": " + std::strerror(errno);
            return nullptr;
        }
    }
    // From here on the module owns the log file, and the failure returns below close it through
    // the destructor.
    std::unique_ptr<SimulatedModule> module(new SimulatedModule(loop, settings, log_file));
    // Declared outside the if so that the visit lasts until Start returns and covers the sockets
    // made in Open. A socket stays in the namespace it was created in, so it goes on working there
    // afterwards.
    std::optional<NamespaceVisit> visit;
    if (!settings.netns.empty()) {
        visit.emplace(settings.netns);
        if (!visit->ok()) {
            *error = visit->error();
            return nullptr;
        }
    }
    if (!module->Open(error)) return nullptr;
    return module;
}

bool SimulatedModule::Open(std::string* error) {
    module_.mac = settings_.mac;
    if (!settings_.firmware.empty()) {
        module_.state.firmware = settings_.firmware;
        // Pads a short text with spaces and cuts a long one, so the state holds exactly
        // kFirmwareTextLength characters.
        module_.state.firmware.resize(kFirmwareTextLength, ' ');
    }
    if (!settings_.interface_name.empty()) {
        // Asked before the interface is opened, so a refusal leaves it untouched.
        if (!InPrivateNetworkNamespace()) {
            *error =
                "--interface changes the interface's address, so it is refused outside a network "
                "namespace of its own; run qm-devsim with `ip netns exec NAME` (namespace from `ip "
                "netns add`)";
            return false;
        }
        interface_ = InterfaceAddress::Open(settings_.interface_name, error);
        if (!interface_) {
            *error = "--interface: " + *error;
            return false;
        }
        auto hardware = interface_->HardwareAddress();
        // Only a warning, since the channels can still be served. The watch compares frames with
        // settings_.mac, not with the address the interface really has.
        if (hardware && *hardware != settings_.mac) {
            log_.Event("warning: " + settings_.interface_name + " has hardware address " +
                       FormatMac(*hardware) + ", not " + FormatMac(settings_.mac) +
                       ": packets for the module will not reach it");
        }
    }
    // Set before the servers exist, because the setup session reaches the interface through
    // take_address. Capturing this is sound because the object can be neither copied nor moved.
    module_.current_address = [this] { return CurrentAddress(); };
    module_.take_address = [this](std::uint32_t address, const std::string& reason) {
        return TakeAddress(address, reason);
    };

    // The factories below capture this reference and may run for as long as the servers live; the
    // destructor removes the servers before module_ goes.
    Module& module = module_;
    discovery_ = std::make_unique<DiscoveryServer>(loop_, module);
    // The server is given a factory, not a session: each call makes a fresh SetupSession with its
    // own parsing state, while the report in the journal is shared.
    setup_ = std::make_unique<TcpChannelServer>(loop_, module, Channel::kSetup, [&module] {
        return std::make_unique<SetupSession>(
            module.journal.setup(), [&module](std::uint32_t address) {
                return module.take_address(address, "setup records");
            });
    });
    command_ = std::make_unique<TcpChannelServer>(loop_, module, Channel::kCommand, [&module] {
        return std::make_unique<CommandSession>(module.state);
    });
    pin_ = std::make_unique<TcpChannelServer>(loop_, module, Channel::kPin, [&module] {
        return std::make_unique<PinSession>(module.state);
    });
    const std::uint32_t bind = settings_.bind_address;
    // Stops at the first channel that cannot listen, so error tells of that one and the later
    // ports are not tried.
    if (!discovery_->Listen(bind, kDiscoveryPort, error) ||
        !setup_->Listen(bind, kSetupPort, error) || !command_->Listen(bind, kCommandPort, error) ||
        !pin_->Listen(bind, kPinPort, error)) {
        return false;
    }
    if (interface_) {
        // The callback keeps a reference to the object inside interface_, so interface_ must not
        // be replaced or reset while the watch exists.
        InterfaceAddress& owned = *interface_;
        watch_ = std::make_unique<PortOneWatch>(
            loop_, settings_.mac, [&owned] { return owned.Address(); },
            [this](std::uint32_t address) { TakeAddress(address, "TCP packet to port 1"); });
        if (!watch_->Start(interface_->index(), error)) return false;
    }
    // The control socket comes last: once it exists, the module is ready.
    control_ = std::make_unique<ControlServer>(loop_, module);
    // Without a path the ControlServer object exists but does not listen.
    if (!settings_.control_path.empty() && !control_->Listen(settings_.control_path, error))
        return false;
    return true;
}

void SimulatedModule::ReportReady() {
    log_.Event("ready: mac " + FormatMac(settings_.mac) + ", address " + CurrentAddress() +
               (interface_ ? ", interface " + interface_->name() : std::string(", no interface")) +
               (settings_.netns.empty() ? "" : ", namespace " + settings_.netns) +
               (settings_.control_path.empty() ? "" : ", control " + settings_.control_path));
}

// Without an interface this is the bind address, so a module bound to any address shows 0.0.0.0.
// "none" means that there is an interface but it has no address.
std::string SimulatedModule::CurrentAddress() const {
    if (!interface_) return FormatIpv4(settings_.bind_address);
    auto address = interface_->Address();
    return address ? FormatIpv4(*address) : "none";
}

// The result goes back to the setup session, which stores it as applied; the watch ignores it. A
// failure is logged here with its reason, so callers need not report it.
bool SimulatedModule::TakeAddress(std::uint32_t address, const std::string& reason) {
    if (!interface_) {
        log_.Event("address " + FormatIpv4(address) + " from " + reason +
                   " not taken: no --interface");
        return false;
    }
    // Read before Replace, since afterwards the old address could no longer be found for the log
    // line.
    const std::string before = CurrentAddress();
    std::string problem;
    if (!interface_->Replace(address, &problem)) {
        log_.Event("address " + FormatIpv4(address) + " from " + reason + " failed: " + problem);
        return false;
    }
    log_.Event("address " + before + " -> " + FormatIpv4(address) + " (" + reason + ")");
    return true;
}

}  // namespace devsim
