// Exchanges per second that the simulator serves with several clients at
// once (plain-socket clients in processes of their own, each doing "i\r"
// exchanges back to back), with the simulator's own CPU time per exchange.
// The bare fast device of fast_device.h runs the same load for comparison:
// it shows what the clients and the kernel alone allow on this machine.
//
//   tests/tools/private_net.sh build/bench/bench_sim_throughput [SECONDS]
#include <arpa/inet.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench_support.h"
#include "devsim_child.h"
#include "fast_device.h"
#include "plain_client.h"

namespace {

constexpr const char* kSimHost = "127.7.1.4";
constexpr const char* kFastHost = "127.7.1.5";
constexpr int kCommandPort = 14001;

// User + system CPU time of a process, in microseconds.
double ProcessCpuUs(pid_t pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(file, line);
    std::istringstream fields(line.substr(line.rfind(')') + 2));
    std::string field;
    unsigned long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14) utime = std::stoul(field);
        if (i == 15) stime = std::stoul(field);
    }
    return static_cast<double>(utime + stime) * 1e6 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// One client: exchanges until the deadline; writes its count and failures.
[[noreturn]] void Client(std::uint32_t address, double untilUs, int out) {
    // The plain client waits without a bound of its own: a device that
    // stops answering ends this client by the alarm instead.
    qmbench::ArmWatchdog(static_cast<unsigned>((untilUs - qmbench::NowUs()) / 1e6) + 30);
    long done = 0, failed = 0;
    std::uint8_t reply[80];
    while (qmbench::NowUs() < untilUs) {
        if (qmbench::PlainExchange(address, kCommandPort, "i\r", 2, reply, 7) == 7) {
            ++done;
        } else {
            ++failed;
        }
    }
    const long counts[2] = {done, failed};
    (void)!write(out, counts, sizeof(counts));
    _exit(0);
}

struct Load {
    double perSecond;
    long failed;
    double deviceCpuUsPerExchange;
};

Load Run(const char* host, pid_t device, int clients, double seconds) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return {0, -1, 0};
    const std::uint32_t address = inet_addr(host);
    const double start = qmbench::NowUs();
    const double cpuBefore = ProcessCpuUs(device);
    const double until = start + seconds * 1e6;
    std::vector<pid_t> children;
    for (int c = 0; c < clients; ++c) {
        const pid_t pid = fork();
        if (pid == 0) {
            close(pipeFds[0]);
            Client(address, until, pipeFds[1]);
        }
        if (pid > 0) children.push_back(pid);
    }
    close(pipeFds[1]);
    long done = 0, failed = 0;
    long counts[2];
    while (read(pipeFds[0], counts, sizeof(counts)) == sizeof(counts)) {
        done += counts[0];
        failed += counts[1];
    }
    close(pipeFds[0]);
    for (pid_t pid : children) waitpid(pid, nullptr, 0);
    const double wall = qmbench::NowUs() - start;
    const double cpu = ProcessCpuUs(device) - cpuBefore;
    return {static_cast<double>(done) * 1e6 / wall, failed,
            done > 0 ? cpu / static_cast<double>(done) : 0};
}

}  // namespace

int main(int argc, char** argv) {
    qmbench::RequirePrivateNetwork("bench_sim_throughput");
    const double seconds = qmbench::CountArgument(argc, argv, 1, 3);
    qmsim::DevsimChild sim(QM_DEVSIM_PATH, kSimHost, {"--quiet"});
    qmbench::FastDevice fast(kFastHost);
    if (!fast.ok()) return 1;

    std::printf(
        "device throughput: plain-socket clients doing \"i\\r\" exchanges back to back, "
        "%.0f s per row\n",
        seconds);
    std::printf("%-12s %8s %14s %10s %22s\n", "device", "clients", "exchanges/s", "failures",
                "device CPU us/exchange");
    long failures = 0;
    for (int clients : {1, 2, 4, 8}) {
        for (int which = 0; which < 2; ++which) {
            const Load load = which == 0 ? Run(kSimHost, sim.pid(), clients, seconds)
                                         : Run(kFastHost, fast.pid(), clients, seconds);
            std::printf("%-12s %8d %14.0f %10ld %22.1f\n", which == 0 ? "qm-devsim" : "fast device",
                        clients, load.perSecond, load.failed, load.deviceCpuUsPerExchange);
            failures += load.failed;
        }
    }
    return failures == 0 ? 0 : 1;
}
