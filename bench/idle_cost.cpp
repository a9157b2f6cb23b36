// CPU time that a call uses while it waits out a silent device for the whole
// reply timeout (the standing 5000 ms): a command read whose device accepts
// the connection and never answers, and a discovery that no module answers.
// CPU time is the process's user + system time (getrusage) over the call.
//
//   tests/tools/private_net.sh build/bench/bench_idle_cost [CALLS_EACH]
#include <sys/resource.h>

#include <cstdio>

#include "Qm_Nio.h"
#include "bench_support.h"
#include "devsim_child.h"

namespace {

constexpr const char* kHost = "127.7.1.2";
constexpr const char* kAbsentMac = "02-00-00-00-00-99";

double CpuUs() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e6 +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
}

struct Wait {
    const char* name;
    int expected;
    int (*call)();
};

int SilentCommand() { return Qm_IO_Get_Di(kHost); }
int AbsentModule() {
    char text[16];
    return Qm_Get_IPAddress(kAbsentMac, text, sizeof(text));
}

}  // namespace

int main(int argc, char** argv) {
    qmbench::RequirePrivateNetwork("bench_idle_cost");
    const int calls = qmbench::CountArgument(argc, argv, 1, 2);
    qmsim::DevsimChild sim(QM_DEVSIM_PATH, kHost, {"--quiet"});
    sim.control().Fault("command", "silent");
    if (Qm_Open() != RC_OK) {
        std::fprintf(stderr, "Qm_Open failed\n");
        return 1;
    }

    const Wait waits[] = {
        {"command read, device silent", RC_RECEIVE_TIMEOUT, SilentCommand},
        {"discovery, no module answers", RC_DEVICE_NOT_FOUND, AbsentModule},
    };
    std::printf("idle cost: %d call(s) each, standing reply timeout (5000 ms)\n", calls);
    std::printf("%-32s %10s %10s %9s\n", "wait", "wall ms", "cpu ms", "cpu/wall");
    int failures = 0;
    for (const Wait& wait : waits) {
        for (int i = 0; i < calls; ++i) {
            const double cpu = CpuUs();
            const double start = qmbench::NowUs();
            const int result = wait.call();
            const double wallUs = qmbench::NowUs() - start;
            const double cpuUs = CpuUs() - cpu;
            if (result != wait.expected) {
                std::fprintf(stderr, "%s: result %d, expected %d\n", wait.name, result,
                             wait.expected);
                ++failures;
            }
            std::printf("%-32s %10.1f %10.3f %8.4f%%\n", wait.name, wallUs / 1e3, cpuUs / 1e3,
                        100.0 * cpuUs / wallUs);
        }
    }
    return failures == 0 ? 0 : 1;
}
