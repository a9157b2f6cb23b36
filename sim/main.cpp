// qm-devsim: one simulated network module, or many in one process
// (--modules). See `qm-devsim --help` and docs/simulator.md.

#include <fcntl.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/signalfd.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "event_loop.h"
#include "module_table.h"
#include "options.h"
#include "simulated_module.h"
#include "text_codec.h"

namespace {

using namespace devsim;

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

// Every module holds about ten descriptors (four channels, the ARP watch, the
// interface's sockets, the control socket, the log) and more per client: a
// process serving hundreds of them needs more than the usual 1024.
void AllowDescriptorsFor(std::size_t modules) {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
    const rlim_t wanted = static_cast<rlim_t>(modules) * 16 + 256;
    if (limit.rlim_cur >= wanted) return;
    limit.rlim_cur =
        limit.rlim_max == RLIM_INFINITY || limit.rlim_max > wanted ? wanted : limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
}

// The modules this process serves: the table's, or the one of the options.
bool ModulesToServe(const Options& options, std::vector<ModuleSettings>& modules,
                    std::string* error) {
    // ParseOptions has checked these values already.
    const auto mac = ParseMac(options.mac);
    const auto bind_address = ParseIpv4(options.bind);
    if (!mac || !bind_address) {
        *error = "unchecked --mac or --bind";
        return false;
    }
    ModuleSettings common;
    common.mac = *mac;
    common.bind_address = *bind_address;
    common.interface_name = options.interface_name;
    common.control_path = options.control_path;
    common.log_path = options.log_path;
    common.firmware = options.firmware;
    common.quiet = options.quiet;
    if (options.module_table.empty()) {
        modules.push_back(common);
        return true;
    }
    std::vector<ModuleEntry> table;
    if (!ReadModuleTable(options.module_table, table, error)) return false;
    for (const ModuleEntry& entry : table) {
        ModuleSettings settings = common;
        settings.netns = entry.netns;
        settings.mac = entry.mac;
        settings.control_path = entry.control_path;
        settings.log_path = entry.log_path;
        modules.push_back(std::move(settings));
    }
    return true;
}

int Run(const Options& options) {
    std::string error;
    std::vector<ModuleSettings> settings;
    if (!ModulesToServe(options, settings, &error)) return Fail(error);
    AllowDescriptorsFor(settings.size());

    EventLoop loop;
    if (!loop.ok()) return Fail(std::string("epoll: ") + std::strerror(errno));

    std::vector<std::unique_ptr<SimulatedModule>> modules;
    for (const ModuleSettings& one : settings) {
        auto module = SimulatedModule::Start(loop, one, &error);
        if (!module) {
            return Fail(one.netns.empty() ? error
                                          : "module in namespace " + one.netns + ": " + error);
        }
        modules.push_back(std::move(module));
    }

    const int signal_fd = StopSignals();
    if (signal_fd < 0) return Fail(std::string("signalfd: ") + std::strerror(errno));
    loop.Watch(signal_fd, EPOLLIN, [&loop](std::uint32_t) { loop.Stop(); });

    // Every control socket exists by now: the pid file says that all modules are ready.
    if (!options.pid_file.empty() && !WritePidFile(options.pid_file)) {
        return Fail("--pid-file " + options.pid_file + ": " + std::strerror(errno));
    }
    for (auto& module : modules) module->ReportReady();
    const int result = loop.Run();
    for (auto& module : modules) module->ReportStopped();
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
