// Small helpers shared by the benchmarks: a monotonic clock, order statistics
// of samples, the guard that keeps them inside a private network namespace,
// and the simulator they measure against.
#pragma once

#include <sched.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "network_guard.h"

namespace qmbench {

inline double NowUs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) * 1e6 + static_cast<double>(now.tv_nsec) / 1e3;
}

// p in [0, 1]; nearest-rank on a sorted copy.
inline double Percentile(std::vector<double> samples, double p) {
    if (samples.empty()) return 0;
    std::sort(samples.begin(), samples.end());
    const std::size_t rank =
        static_cast<std::size_t>(p * static_cast<double>(samples.size() - 1) + 0.5);
    return samples[rank];
}
inline double Median(const std::vector<double>& samples) { return Percentile(samples, 0.5); }

// Ends the process (SIGALRM) unless it is re-armed within `seconds`: the
// bound in time of benchmarks whose reference client blocks without a
// timeout. Zero disarms it.
inline void ArmWatchdog(unsigned seconds) { alarm(seconds); }

// Positional argument i as a count, or the default.
inline int CountArgument(int argc, char** argv, int i, int fallback) {
    return argc > i ? std::atoi(argv[i]) : fallback;
}

// Benchmarks that start their own simulator run in the private namespace of
// tests/tools/private_net.sh; anywhere else they stop at once.
inline void RequirePrivateNetwork(const char* name) {
    if (!qmevidence::OnlyLocalRoutes()) {
        std::fprintf(stderr,
                     "%s: run it through tests/tools/private_net.sh (see bench/README.md)\n", name);
        std::exit(2);
    }
}

// CPU placements of a client and the device it talks to:
//   shared  both pinned to the same CPU: every system call and every wake-up
//           of either side is paid in series;
//   split   client on one CPU, device on the other;
//   free    no pinning, the scheduler decides.
// The device process inherits the client's affinity when it starts; for the
// split placement the client moves to the other CPU once the device runs.
enum Placement { kShared, kSplit, kFree, kPlacements };
constexpr const char* kPlacementNames[kPlacements] = {"shared", "split", "free"};
constexpr int kDeviceCpu = 1;
constexpr int kClientCpuWhenSplit = 0;

// Pins the calling process to one CPU, or (cpu < 0) lets it run on any.
inline void PinSelf(int cpu) {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (cpu < 0) {
        for (int c = 0; c < CPU_SETSIZE; ++c) CPU_SET(c, &set);
    } else {
        CPU_SET(cpu, &set);
    }
    sched_setaffinity(0, sizeof(set), &set);
}
inline void BeforeDevice(Placement p) { PinSelf(p == kFree ? -1 : kDeviceCpu); }
inline void AfterDevice(Placement p) {
    if (p == kSplit) PinSelf(kClientCpuWhenSplit);
}

// "shared,split" and the like: which placements to run.
inline void ChosenPlacements(const std::string& list, bool* wanted) {
    for (int p = 0; p < kPlacements; ++p) {
        wanted[p] = list.find(kPlacementNames[p]) != std::string::npos;
    }
}

}  // namespace qmbench
