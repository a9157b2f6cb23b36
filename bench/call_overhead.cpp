// Cost of one device exchange through the library against the plain-socket
// client of plain_client.h (one blocking receive per reply), both against the
// same device on loopback, interleaved call by call (in a shuffled order every
// round) so that drift, noise and the device's leftover work hit both alike. Reports the median
// time per call of each and their ratio, against two devices: the simulator, and the bare fast
// device of fast_device.h, with which nearly all of an exchange's time is the client's.
//
// Every block runs in each CPU placement in turn, with a freshly started
// device process each time:
//   shared  client and device pinned to the same CPU: every system call and
//           every wake-up of either side is paid in series;
//   split   client on one CPU, device on the other;
//   free    no pinning, the scheduler decides.
// The summary is the median over the blocks, per placement.
//
//   tests/tools/private_net.sh build/bench/bench_call_overhead [ROUNDS] [BLOCKS] [PLACEMENTS]
//   PLACEMENTS: any of shared,split,free separated by commas (default all three)
#include <arpa/inet.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>

#include "Qm_Nio.h"
#include "bench_support.h"
#include "devsim_child.h"
#include "fast_device.h"
#include "plain_client.h"

namespace {

constexpr const char* kSimHost = "127.7.1.1";
constexpr const char* kFastHost = "127.7.1.3";
constexpr int kCommandPort = 14001;
constexpr int kWarmupRounds = 100;
// No block takes more than this; the plain client has no timeout of its own.
constexpr unsigned kBlockWatchdogSeconds = 300;

struct PlainStep {
    const char* request;
    int expected;
};

struct Operation {
    const char* name;
    bool (*library)(const char* host);  // true when the call succeeded
    std::vector<PlainStep> plain;       // the same exchanges without the library
    std::vector<double> libraryUs, plainUs;
    int failures = 0;
};

bool LibraryDigitalInput(const char* host) { return Qm_IO_Get_Di(host) >= 0; }
bool LibraryOutputRead(const char* host) {
    short value = 0;
    return Qm_7204_DA_Get(host, 1, &value) == RC_OK;
}
bool LibraryAnalogRead(const char* host) {
    short value = 0;
    return Qm_7608_AD_Get(host, 1, &value) == RC_OK;
}

bool PlainExchanges(std::uint32_t address, const std::vector<PlainStep>& steps) {
    std::uint8_t reply[80];
    for (const PlainStep& step : steps) {
        const int n = qmbench::PlainExchange(address, kCommandPort, step.request,
                                             static_cast<int>(std::strlen(step.request)), reply,
                                             step.expected);
        if (n != step.expected) return false;
    }
    return true;
}

template <typename Call>
double TimeUs(Call call, bool* ok) {
    const double start = qmbench::NowUs();
    *ok = call();
    return qmbench::NowUs() - start;
}

constexpr int kOperations = 3;
const char* const kOperationNames[kOperations] = {"Qm_IO_Get_Di", "Qm_7204_DA_Get",
                                                  "Qm_7608_AD_Get"};

// Medians of one block: per operation, library and plain time per call.
struct Block {
    double libraryUs[kOperations];
    double plainUs[kOperations];
    int failures = 0;
};

// The interleaved rounds of one block against one device.
Block MeasureBlock(const char* host, int rounds) {
    std::vector<Operation> operations = {
        {kOperationNames[0], LibraryDigitalInput, {{"i\r", 7}}, {}, {}},
        {kOperationNames[1], LibraryOutputRead, {{"d\r", 21}}, {}, {}},
        {kOperationNames[2], LibraryAnalogRead, {{"r\r", 12}, {"c\r", 53}}, {}, {}},
    };
    const std::uint32_t address = inet_addr(host);
    // Each round makes every call once, in a shuffled order: a call pays for
    // whatever the device still had to do for the call before it (closing
    // that connection, mostly), so a fixed order would charge one client for
    // the other's leftovers. Shuffled, each follows each equally often.
    std::mt19937 shuffle(static_cast<unsigned>(rounds));
    int order[2 * kOperations];
    for (int i = 0; i < 2 * kOperations; ++i) order[i] = i;
    for (int round = -kWarmupRounds; round < rounds; ++round) {
        std::shuffle(order, order + 2 * kOperations, shuffle);
        for (int call : order) {
            Operation& op = operations[static_cast<std::size_t>(call / 2)];
            const bool viaLibrary = call % 2 == 0;
            bool ok = false;
            const double us = viaLibrary
                                  ? TimeUs([&] { return op.library(host); }, &ok)
                                  : TimeUs([&] { return PlainExchanges(address, op.plain); }, &ok);
            if (!ok) ++op.failures;
            if (round < 0) continue;
            (viaLibrary ? op.libraryUs : op.plainUs).push_back(us);
        }
    }
    Block block;
    for (int i = 0; i < kOperations; ++i) {
        const Operation& op = operations[static_cast<std::size_t>(i)];
        block.libraryUs[i] = qmbench::Median(op.libraryUs);
        block.plainUs[i] = qmbench::Median(op.plainUs);
        block.failures += op.failures;
    }
    return block;
}

// Prints one device's blocks and their summary; returns the failed calls.
int Report(const char* device, const char* placement, const std::vector<Block>& blocks,
           int rounds) {
    std::printf(
        "\n%s, %s placement: %zu blocks of %d interleaved rounds, a fresh device "
        "process per block\n",
        device, placement, blocks.size(), rounds);
    std::printf("%-16s %12s %12s %8s   %s\n", "operation", "library us", "plain us", "ratio",
                "ratio of each block");
    int failures = 0;
    for (const Block& block : blocks) failures += block.failures;
    for (int i = 0; i < kOperations; ++i) {
        std::vector<double> library, plain, ratios;
        for (const Block& block : blocks) {
            library.push_back(block.libraryUs[i]);
            plain.push_back(block.plainUs[i]);
            ratios.push_back(block.libraryUs[i] / block.plainUs[i]);
        }
        std::printf("%-16s %12.1f %12.1f %8.3f  ", kOperationNames[i], qmbench::Median(library),
                    qmbench::Median(plain), qmbench::Median(ratios));
        for (double ratio : ratios) std::printf(" %.3f", ratio);
        std::printf("\n");
    }
    if (failures != 0) std::printf("failed calls: %d\n", failures);
    return failures;
}

}  // namespace

int main(int argc, char** argv) {
    qmbench::RequirePrivateNetwork("bench_call_overhead");
    const int rounds = qmbench::CountArgument(argc, argv, 1, 1000);
    const int blocks = qmbench::CountArgument(argc, argv, 2, 5);
    bool wanted[qmbench::kPlacements];
    qmbench::ChosenPlacements(argc > 3 ? argv[3] : "shared,split,free", wanted);
    if (Qm_Open() != RC_OK) {
        std::fprintf(stderr, "Qm_Open failed\n");
        return 1;
    }
    std::printf(
        "call overhead: library call against a plain-socket client with one blocking "
        "receive per reply; medians per block, then the median over the blocks\n");
    std::vector<Block> simBlocks[qmbench::kPlacements], fastBlocks[qmbench::kPlacements];
    for (int b = 0; b < blocks; ++b) {
        for (int p = 0; p < qmbench::kPlacements; ++p) {
            if (!wanted[p]) continue;
            const auto placement = static_cast<qmbench::Placement>(p);
            qmbench::ArmWatchdog(kBlockWatchdogSeconds);
            {
                qmbench::BeforeDevice(placement);
                qmsim::DevsimChild sim(QM_DEVSIM_PATH, kSimHost, {"--quiet"});
                qmbench::AfterDevice(placement);
                simBlocks[p].push_back(MeasureBlock(kSimHost, rounds));
            }
            qmbench::BeforeDevice(placement);
            qmbench::FastDevice fast(kFastHost);
            qmbench::AfterDevice(placement);
            if (!fast.ok()) {
                std::fprintf(stderr, "fast device did not start\n");
                return 1;
            }
            fastBlocks[p].push_back(MeasureBlock(kFastHost, rounds));
        }
    }
    qmbench::ArmWatchdog(0);
    qmbench::PinSelf(-1);
    int failures = 0;
    for (int p = 0; p < qmbench::kPlacements; ++p) {
        if (!wanted[p]) continue;
        failures += Report("qm-devsim", qmbench::kPlacementNames[p], simBlocks[p], rounds);
        failures += Report("fast device", qmbench::kPlacementNames[p], fastBlocks[p], rounds);
    }
    return failures == 0 ? 0 : 1;
}
