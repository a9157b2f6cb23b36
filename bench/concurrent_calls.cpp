// Calls from many threads at once on a bench network of simulated modules
// that answer after 2 ms, as a plant's modules keep a caller waiting:
//
//   scaling    aggregate calls per second (Qm_IO_Get_Di) with 1, 2, 4, 8 and
//              16 threads, each thread going round all modules, against the
//              rate of one thread;
//   isolation  one thread per module; the rate of each of the others with
//              the last module silent, against its rate while all answer;
//   alone      one call at a time against a module without the delay, this
//              library against another build of it (LIBRARY_BEFORE, a
//              previous commit's libQm_Nio.so), interleaved call by call in a
//              shuffled order; the ratio of their medians per block.
//
// Both libraries are loaded with dlopen, each with its own session.
//
//   scripts/netbench.sh up qmconc 16 --devsim build/sim/qm-devsim
//   scripts/netbench.sh exec qmconc build/bench/bench_concurrent_calls
//       build/nio/libQm_Nio.so [LIBRARY_BEFORE] [SECONDS] [ROUNDS] [BLOCKS]
//   scripts/netbench.sh down qmconc
#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "Qm_Nio.h"
#include "bench_modules.h"
#include "bench_support.h"
#include "sim_control.h"

namespace {

constexpr int kDelayMs = 2;
constexpr int kThreadCounts[] = {1, 2, 4, 8, 16};

std::string Env(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

std::string Host(int module) { return qmtest::BenchIp(module); }

// The three exports the benchmark needs, from one loaded library.
struct Library {
    using Open = int (*)();
    using GetDi = int (*)(const char*);
    void* handle = nullptr;
    Open open = nullptr;
    Open close = nullptr;
    GetDi getDi = nullptr;

    explicit Library(const char* path) {
        handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) {
            std::fprintf(stderr, "bench_concurrent_calls: %s\n", dlerror());
            std::exit(2);
        }
        open = reinterpret_cast<Open>(dlsym(handle, "Qm_Open"));
        close = reinterpret_cast<Open>(dlsym(handle, "Qm_Close"));
        getDi = reinterpret_cast<GetDi>(dlsym(handle, "Qm_IO_Get_Di"));
        if (open == nullptr || close == nullptr || getDi == nullptr) {
            std::fprintf(stderr, "bench_concurrent_calls: %s lacks an export\n", path);
            std::exit(2);
        }
        if (open() != RC_OK) {
            std::fprintf(stderr, "bench_concurrent_calls: Qm_Open failed with %s\n", path);
            std::exit(2);
        }
    }
};

// Calls from `threads` threads for `seconds`; thread t calls the modules in
// `modules` round robin starting at its own place. Counts each thread's
// successful calls; a failed call (or a wrong value) is counted apart.
struct RunResult {
    std::vector<long> calls;
    long failures = 0;
    double seconds = 0;
};

RunResult Run(const Library& lib, int threads, const std::vector<int>& modules, double seconds,
              int expectedDi) {
    RunResult result;
    result.calls.assign(static_cast<std::size_t>(threads), 0);
    std::atomic<long> failures{0};
    std::atomic<bool> stop{false};
    std::vector<std::thread> workers;
    const double start = qmbench::NowUs();
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            std::vector<std::string> hosts;
            for (int m : modules) hosts.push_back(Host(m));
            std::size_t next = static_cast<std::size_t>(t) % hosts.size();
            while (!stop.load(std::memory_order_relaxed)) {
                const int rc = lib.getDi(hosts[next].c_str());
                if (rc == expectedDi) {
                    ++result.calls[static_cast<std::size_t>(t)];
                } else {
                    ++failures;
                }
                next = (next + 1) % hosts.size();
            }
        });
    }
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    stop = true;
    for (std::thread& worker : workers) worker.join();
    result.seconds = (qmbench::NowUs() - start) / 1e6;
    result.failures = failures;
    return result;
}

long Total(const RunResult& r) {
    long total = 0;
    for (long c : r.calls) total += c;
    return total;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string bench = Env("QM_BENCH_NAME");
    const int modules = std::atoi(Env("QM_BENCH_MODULES").c_str());
    if (bench.empty() || modules < 2 || argc < 2) {
        std::fprintf(stderr,
                     "bench_concurrent_calls: run it through scripts/netbench.sh exec with "
                     "LIBRARY [LIBRARY_BEFORE] [SECONDS] [ROUNDS] [BLOCKS] "
                     "(see bench/README.md)\n");
        return 2;
    }
    const char* before =
        argc > 2 && argv[2][0] != '\0' && std::string(argv[2]) != "-" ? argv[2] : nullptr;
    const double seconds = argc > 3 ? std::atof(argv[3]) : 2.0;
    const int rounds = qmbench::CountArgument(argc, argv, 4, 1000);
    const int blocks = qmbench::CountArgument(argc, argv, 5, 5);
    // Bounded in time whatever the modules do.
    qmbench::ArmWatchdog(static_cast<unsigned>(60 + 20 * seconds + blocks * rounds / 100));

    constexpr int kDi = 0x21;
    std::vector<std::unique_ptr<qmsim::SimControl>> controls;
    std::vector<int> all;
    for (int k = 1; k <= modules; ++k) {
        controls.push_back(std::make_unique<qmsim::SimControl>(Env("QM_BENCH_STATE") + "/" + bench +
                                                               "-m" + std::to_string(k) + ".ctl"));
        controls.back()->Call("reset");
        controls.back()->Set("di", std::to_string(kDi));
        controls.back()->Fault("command", "delay " + std::to_string(kDelayMs));
        all.push_back(k);
    }
    Library lib(argv[1]);

    std::printf("bench_concurrent_calls: %d modules answering after %d ms, %.1f s per run\n",
                modules, kDelayMs, seconds);
    // Each figure is summed over a few short runs, the conditions taking
    // turns, so that a change in the machine's load hits all of them alike.
    constexpr int kTurns = 4;
    const double turn = seconds / kTurns;

    std::printf("\nscaling: Qm_IO_Get_Di from T threads, each going round all modules\n");
    std::vector<int> counts;
    for (int threads : kThreadCounts) {
        if (threads <= modules) counts.push_back(threads);
    }
    std::vector<double> callsAt(counts.size()), timeAt(counts.size());
    std::vector<long> failedAt(counts.size());
    for (int t = 0; t < kTurns; ++t) {
        for (std::size_t c = 0; c < counts.size(); ++c) {
            const RunResult r = Run(lib, counts[c], all, turn, kDi);
            callsAt[c] += static_cast<double>(Total(r));
            timeAt[c] += r.seconds;
            failedAt[c] += r.failures;
        }
    }
    std::printf("%8s %12s %10s %9s\n", "threads", "calls/s", "vs 1", "failed");
    const double oneThread = callsAt[0] / timeAt[0];
    for (std::size_t c = 0; c < counts.size(); ++c) {
        const double rate = callsAt[c] / timeAt[c];
        std::printf("%8d %12.0f %9.2fx %9ld\n", counts[c], rate, rate / oneThread, failedAt[c]);
    }

    std::printf("\nisolation: one thread per module; module %d silent in every other run\n",
                modules);
    std::vector<double> answering(static_cast<std::size_t>(modules)),
        withSilent(static_cast<std::size_t>(modules));
    for (int t = 0; t < 2 * kTurns; ++t) {
        const bool silent = t % 2 == 1;
        controls.back()->Fault(
            "command", silent ? std::string("silent") : "delay " + std::to_string(kDelayMs));
        std::vector<std::thread> workers;
        std::vector<RunResult> results(static_cast<std::size_t>(modules));
        for (int m = 1; m <= modules; ++m) {
            workers.emplace_back(
                [&, m] { results[static_cast<std::size_t>(m - 1)] = Run(lib, 1, {m}, turn, kDi); });
        }
        for (std::thread& worker : workers) worker.join();
        for (int m = 1; m <= modules; ++m) {
            const RunResult& r = results[static_cast<std::size_t>(m - 1)];
            (silent ? withSilent : answering)[static_cast<std::size_t>(m - 1)] +=
                static_cast<double>(Total(r)) / r.seconds;
        }
    }
    controls.back()->Fault("command", "delay " + std::to_string(kDelayMs));
    std::vector<double> kept;
    for (int m = 1; m < modules; ++m) {
        kept.push_back(withSilent[static_cast<std::size_t>(m - 1)] /
                       answering[static_cast<std::size_t>(m - 1)]);
    }
    std::printf("  the other %d modules keep, of their all-answer rate: median %.3f, lowest %.3f\n",
                modules - 1, qmbench::Median(kept), *std::min_element(kept.begin(), kept.end()));
    std::printf("  all of them together: %.3f\n", [&] {
        double with = 0, without = 0;
        for (int m = 1; m < modules; ++m) {
            with += withSilent[static_cast<std::size_t>(m - 1)];
            without += answering[static_cast<std::size_t>(m - 1)];
        }
        return with / without;
    }());

    if (before == nullptr) return 0;
    // One call at a time against module 1, which now answers at once.
    controls.front()->ClearFaults();
    Library old(before);
    std::printf("\nalone: Qm_IO_Get_Di, this build against %s, %d rounds x %d blocks\n", before,
                rounds, blocks);
    std::printf("%8s %12s %12s %8s\n", "block", "median us", "before us", "ratio");
    const std::string host = Host(1);
    std::mt19937 shuffle(12345);
    std::vector<double> ratios;
    for (int b = 0; b < blocks; ++b) {
        std::vector<double> mine, theirs;
        for (int i = 0; i < rounds + 50; ++i) {
            const bool mineFirst = (shuffle() & 1) != 0;
            for (int k = 0; k < 2; ++k) {
                const Library& l = (k == 0) == mineFirst ? lib : old;
                const double start = qmbench::NowUs();
                const int rc = l.getDi(host.c_str());
                const double took = qmbench::NowUs() - start;
                if (rc != kDi) {
                    std::fprintf(stderr, "bench_concurrent_calls: call failed with %d\n", rc);
                    return 1;
                }
                if (i >= 50) (&l == &lib ? mine : theirs).push_back(took);  // after a warm-up
            }
        }
        const double ratio = qmbench::Median(mine) / qmbench::Median(theirs);
        ratios.push_back(ratio);
        std::printf("%8d %12.1f %12.1f %8.3f\n", b + 1, qmbench::Median(mine),
                    qmbench::Median(theirs), ratio);
    }
    std::printf("  median ratio over the blocks: %.3f\n", qmbench::Median(ratios));
    return 0;
}
