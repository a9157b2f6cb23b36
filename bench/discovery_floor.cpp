// Time to find the k-th of n answering modules on a bench network, against
// the fixed pauses of discovery: 50 ms after the query and 100 ms after each
// reply read, so finding the k-th reply cannot take less than 50 + 100 k ms.
// Module j answers j - 1 times 4 ms late (well inside the first pause), so
// that the replies queue in module order and module k's is the k-th read.
//
//   scripts/netbench.sh up qmdisc 8 --devsim build/sim/qm-devsim
//   scripts/netbench.sh exec qmdisc build/bench/bench_discovery_floor [REPEATS]
//   scripts/netbench.sh down qmdisc
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "Qm_Nio.h"
#include "bench_modules.h"
#include "bench_support.h"
#include "sim_control.h"

namespace {

constexpr int kReplyStaggerMs = 4;

std::string Env(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

std::string ModuleMac(int k) { return qmtest::BenchMac(k); }

}  // namespace

int main(int argc, char** argv) {
    const std::string bench = Env("QM_BENCH_NAME");
    const int modules = std::atoi(Env("QM_BENCH_MODULES").c_str());
    if (bench.empty() || modules < 1) {
        std::fprintf(stderr,
                     "bench_discovery_floor: run it through scripts/netbench.sh exec "
                     "(see bench/README.md)\n");
        return 2;
    }
    const int repeats = qmbench::CountArgument(argc, argv, 1, 3);
    std::vector<std::unique_ptr<qmsim::SimControl>> controls;
    for (int k = 1; k <= modules; ++k) {
        controls.push_back(std::make_unique<qmsim::SimControl>(Env("QM_BENCH_STATE") + "/" + bench +
                                                               "-m" + std::to_string(k) + ".ctl"));
        controls.back()->Call("reset");
        if (k > 1)
            controls.back()->Fault("discovery",
                                   "delay " + std::to_string((k - 1) * kReplyStaggerMs));
    }
    if (Qm_Open() != RC_OK) {
        std::fprintf(stderr, "Qm_Open failed\n");
        return 1;
    }

    std::printf("discovery: find the k-th of %d answering modules, %d time(s) each\n", modules,
                repeats);
    std::printf("%4s %10s %10s %12s %12s %10s\n", "k", "floor ms", "median ms", "added ms",
                "added %", "failures");
    int failures = 0;
    for (int k = 1; k <= modules; ++k) {
        const std::string mac = ModuleMac(k);
        const std::string address = controls[static_cast<std::size_t>(k - 1)]->Get("ip");
        std::vector<double> ms;
        int wrong = 0;
        for (int i = 0; i < repeats; ++i) {
            char found[16] = {};
            const double start = qmbench::NowUs();
            const int result = Qm_Get_IPAddress(mac.c_str(), found, sizeof(found));
            ms.push_back((qmbench::NowUs() - start) / 1e3);
            if (result != RC_OK || address != found) ++wrong;
        }
        const double floor = 50.0 + 100.0 * k;
        const double median = qmbench::Median(ms);
        std::printf("%4d %10.0f %10.2f %12.2f %11.2f%% %10d\n", k, floor, median, median - floor,
                    100.0 * (median - floor) / floor, wrong);
        failures += wrong;
    }
    for (auto& control : controls) control->ClearFaults();
    return failures == 0 ? 0 : 1;
}
