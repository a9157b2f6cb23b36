// Small helpers shared by the benchmarks: a monotonic clock, order statistics
// of samples, the guard that keeps them inside a private network namespace,
// and the simulator they measure against.
#pragma once

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/network_guard.h"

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
    const std::size_t rank = static_cast<std::size_t>(p * static_cast<double>(samples.size() - 1) + 0.5);
    return samples[rank];
}
inline double Median(const std::vector<double>& samples) { return Percentile(samples, 0.5); }

// Positional argument i as a count, or the default.
inline int CountArgument(int argc, char** argv, int i, int fallback) {
    return argc > i ? std::atoi(argv[i]) : fallback;
}

// Benchmarks that start their own simulator run in the private namespace of
// tests/tools/private_net.sh; anywhere else they stop at once.
inline void RequirePrivateNetwork(const char* name) {
    if (!qmevidence::OnlyLocalRoutes()) {
        std::fprintf(stderr, "%s: run it through tests/tools/private_net.sh (see bench/README.md)\n",
                     name);
        std::exit(2);
    }
}

}  // namespace qmbench
