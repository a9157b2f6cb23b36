// Where the library's cost per exchange goes: the plain client of
// plain_client.h with the library's steps added one at a time (the wait
// before each receive, the bounded connect, the shutdown before close), the
// library call itself, and the older order of the bounded connect, all
// against the bare fast device, interleaved in a shuffled order every round.
// Reports each variant's median time and its ratio to the plain client, per
// CPU placement (see bench_support.h).
//
//   tests/tools/private_net.sh build/bench/bench_step_costs [ROUNDS] [BLOCKS] [PLACEMENTS]
#include <arpa/inet.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "Qm_Nio.h"
#include "bench_support.h"
#include "fast_device.h"
#include "plain_client.h"

namespace {

constexpr const char* kHost = "127.7.1.5";
constexpr int kCommandPort = 14001;
constexpr int kWarmupRounds = 100;
constexpr unsigned kBlockWatchdogSeconds = 300;

struct Exchange {
    const char* name;
    const char* request;
    int expected;
    bool (*library)(const char* host);
};

bool LibraryDigitalInput(const char* host) { return Qm_IO_Get_Di(host) >= 0; }
bool LibraryOutputRead(const char* host) {
    short value = 0;
    return Qm_7204_DA_Get(host, 1, &value) == RC_OK;
}

const Exchange kExchanges[] = {
    {"Qm_IO_Get_Di (7 bytes)", "i\r", 7, LibraryDigitalInput},
    {"Qm_7204_DA_Get (21 bytes)", "d\r", 21, LibraryOutputRead},
};
constexpr int kExchangeCount = 2;

// Variants 1-3 add the library's steps to the plain client cumulatively;
// variant 4 is the library; variant 5 is variant 3 with the connection wait
// before the send, as every exchange had it before the send went first;
// variant 6 bounds connect and receive by socket timeouts instead of polls.
constexpr int kVariants = 7;
const char* const kVariantNames[kVariants] = {"plain: connect, send, recv, close",
                                              "+ poll before recv",
                                              "+ non-blocking connect, send at once",
                                              "+ shutdown before close (all steps)",
                                              "library call",
                                              "all steps, poll for the connect first",
                                              "socket timeouts instead of polls, shutdown"};

bool RunVariant(int variant, const Exchange& exchange, std::uint32_t address) {
    if (variant == 4) return exchange.library(kHost);
    qmbench::LibrarySteps steps;
    if (variant == 6) {
        steps.socketTimeouts = true;
        steps.shutdownFirst = true;
    } else {
        steps.boundedReceive = variant >= 1;
        steps.boundedConnect = variant >= 2;
        steps.sendFirst = variant >= 2 && variant != 5;
        steps.shutdownFirst = variant >= 3;
    }
    std::uint8_t reply[80];
    return qmbench::SteppedExchange(address, kCommandPort, exchange.request,
                                    static_cast<int>(std::strlen(exchange.request)), reply,
                                    exchange.expected, steps) == exchange.expected;
}

// Context switches of this process so far: voluntary (it waited) and
// involuntary (it was preempted, on a shared CPU mostly by the device).
void Switches(long* waited, long* preempted) {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    *waited = usage.ru_nvcsw;
    *preempted = usage.ru_nivcsw;
}

// Medians of one block, per exchange and variant, and switches per call.
struct Block {
    double us[kExchangeCount][kVariants];
    double waited[kExchangeCount][kVariants] = {};
    double preempted[kExchangeCount][kVariants] = {};
    int failures = 0;
};

Block MeasureBlock(int rounds) {
    std::vector<double> samples[kExchangeCount][kVariants];
    Block block;
    const std::uint32_t address = inet_addr(kHost);
    // A shuffled order every round: each variant follows each other one
    // equally often, so that none is charged with another's leftover work.
    std::mt19937 shuffle(static_cast<unsigned>(rounds));
    int order[kVariants];
    for (int v = 0; v < kVariants; ++v) order[v] = v;
    for (int round = -kWarmupRounds; round < rounds; ++round) {
        for (int e = 0; e < kExchangeCount; ++e) {
            std::shuffle(order, order + kVariants, shuffle);
            for (int variant : order) {
                long waitedBefore = 0, preemptedBefore = 0, waitedAfter = 0, preemptedAfter = 0;
                Switches(&waitedBefore, &preemptedBefore);
                const double start = qmbench::NowUs();
                const bool ok = RunVariant(variant, kExchanges[e], address);
                const double us = qmbench::NowUs() - start;
                Switches(&waitedAfter, &preemptedAfter);
                if (!ok) ++block.failures;
                if (round < 0) continue;
                samples[e][variant].push_back(us);
                block.waited[e][variant] +=
                    static_cast<double>(waitedAfter - waitedBefore) / rounds;
                block.preempted[e][variant] +=
                    static_cast<double>(preemptedAfter - preemptedBefore) / rounds;
            }
        }
    }
    for (int e = 0; e < kExchangeCount; ++e) {
        for (int v = 0; v < kVariants; ++v) block.us[e][v] = qmbench::Median(samples[e][v]);
    }
    return block;
}

int Report(const char* placement, const std::vector<Block>& blocks, int rounds) {
    std::printf(
        "\nfast device, %s placement: %zu blocks of %d rounds; median us over the blocks, "
        "ratio to the plain client (median of the blocks' ratios)\n",
        placement, blocks.size(), rounds);
    int failures = 0;
    for (const Block& block : blocks) failures += block.failures;
    for (int e = 0; e < kExchangeCount; ++e) {
        std::printf("%s\n", kExchanges[e].name);
        for (int v = 0; v < kVariants; ++v) {
            std::vector<double> us, ratios, waited, preempted;
            for (const Block& block : blocks) {
                us.push_back(block.us[e][v]);
                ratios.push_back(block.us[e][v] / block.us[e][0]);
                waited.push_back(block.waited[e][v]);
                preempted.push_back(block.preempted[e][v]);
            }
            std::printf("  %-40s %8.1f us %7.3f   waits %.2f  preempted %.2f per call\n",
                        kVariantNames[v], qmbench::Median(us), qmbench::Median(ratios),
                        qmbench::Median(waited), qmbench::Median(preempted));
        }
    }
    if (failures != 0) std::printf("failed calls: %d\n", failures);
    return failures;
}

}  // namespace

int main(int argc, char** argv) {
    qmbench::RequirePrivateNetwork("bench_step_costs");
    const int rounds = qmbench::CountArgument(argc, argv, 1, 1000);
    const int blocks = qmbench::CountArgument(argc, argv, 2, 5);
    bool wanted[qmbench::kPlacements];
    qmbench::ChosenPlacements(argc > 3 ? argv[3] : "shared,split", wanted);
    if (Qm_Open() != RC_OK) {
        std::fprintf(stderr, "Qm_Open failed\n");
        return 1;
    }
    std::vector<Block> results[qmbench::kPlacements];
    for (int b = 0; b < blocks; ++b) {
        for (int p = 0; p < qmbench::kPlacements; ++p) {
            if (!wanted[p]) continue;
            const auto placement = static_cast<qmbench::Placement>(p);
            qmbench::ArmWatchdog(kBlockWatchdogSeconds);
            qmbench::BeforeDevice(placement);
            qmbench::FastDevice fast(kHost);
            qmbench::AfterDevice(placement);
            if (!fast.ok()) {
                std::fprintf(stderr, "fast device did not start\n");
                return 1;
            }
            results[p].push_back(MeasureBlock(rounds));
        }
    }
    qmbench::ArmWatchdog(0);
    qmbench::PinSelf(-1);
    int failures = 0;
    for (int p = 0; p < qmbench::kPlacements; ++p) {
        if (wanted[p]) failures += Report(qmbench::kPlacementNames[p], results[p], rounds);
    }
    return failures == 0 ? 0 : 1;
}
