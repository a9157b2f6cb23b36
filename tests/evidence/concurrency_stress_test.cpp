// Many threads calling every device export at once against a bench of four
// simulated modules: two healthy, one silent (accepts, never answers) and one
// that drips its replies a byte at a time. Every result is compared with what
// the simulator holds; the writes write back the values the modules already
// hold, so that every read has one right answer at any moment. At the end
// Qm_Close runs while calls are in flight: those finish with their own
// result, calls made after it give -100, and no descriptor is left open.
//
// Built with ThreadSanitizer in CI (QM_SANITIZE_THREAD), where any report
// fails the run; the loop is bounded in calls and in time.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Qm_Nio.h"
#include "bench_modules.h"
#include "link/link.h"
#include "sim_control.h"
#include "support/process_census.h"

namespace qmevidence {
namespace {

constexpr int kModules = 4;
constexpr int kSilentModule = 3;
constexpr int kDrippingModule = 4;
constexpr int kThreads = 8;
constexpr int kCallsPerThread = 48;
constexpr auto kRunBound = std::chrono::seconds(40);
// Short enough to keep the silent module cheap, long enough for a dripped
// byte every 5 ms on a loaded machine.
constexpr int kReplyTimeoutMs = 400;

std::string Env(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr)
        throw std::runtime_error(std::string(name) + " unset: run through netbench.sh exec");
    return value;
}

std::string Host(int module) { return qmtest::BenchIp(module); }
std::string Mac(int module) { return qmtest::BenchMac(module); }

// What one module holds, read from its simulator before the run.
struct ModuleState {
    int di = 0, doState = 0, pins = 0;
    short ai[8] = {};
    short da[4] = {};
    std::string version;
    int range = 0, scanSpeed = 0, interval = 0;
};

// Distinct values per module, so that a reply that reached the wrong call
// cannot pass for the right one.
ModuleState Prepare(qmsim::SimControl& sim, int module) {
    ModuleState s;
    s.di = 16 * module + 1;
    s.doState = module % 2;
    s.pins = module == 2 ? 5 : 3;  // in1, in2, out bits
    s.range = module % 4;
    s.scanSpeed = 20 + module;
    s.interval = 1 + module;
    sim.Reset();
    sim.Set("di", std::to_string(s.di));
    sim.Set("do", std::to_string(s.doState));
    sim.Set("pins", std::to_string(s.pins));
    sim.Set("ai.offset_binary", "0");
    sim.Set("da.offset_binary", "0");
    sim.Set("ai.timing_factor", "1");
    sim.Set("ai.sample_count", "1");
    sim.Set("ai.range", std::to_string(s.range));
    sim.Set("ai.scan_speed", std::to_string(s.scanSpeed));
    sim.Set("ai.channel_interval", std::to_string(s.interval));
    for (int k = 0; k < 8; ++k) {
        s.ai[k] = static_cast<short>(100 * module + k);
        char raw[8];
        std::snprintf(raw, sizeof(raw), "%06X", s.ai[k]);
        sim.Call("set ai " + std::to_string(k + 1) + " " + raw);
    }
    for (int k = 0; k < 4; ++k) {
        s.da[k] = static_cast<short>(0x100 * module + k);
        char code[8];
        std::snprintf(code, sizeof(code), "%04X", s.da[k]);
        sim.Call("set da " + std::to_string(k + 1) + " " + code);
    }
    s.version = "STRESS-MODULE-" + std::to_string(module) + "-FW";
    sim.Call("set version " + s.version);
    s.version.resize(20, ' ');
    return s;
}

// One kind of call: it runs the export against a module and says what went
// wrong, or nothing. `ok` is the code a healthy or dripping module gives for
// a success; the silent one gives its step's timeout instead.
struct Operation {
    const char* name;
    std::function<std::string(const std::string& host, int module, const ModuleState& s)> run;
};

std::string Expect(const char* what, int got, int want) {
    if (got == want) return "";
    return std::string(what) + ": " + std::to_string(got) + " not " + std::to_string(want);
}

bool Silent(int module) { return module == kSilentModule; }
int Want(int module, int success) { return Silent(module) ? RC_RECEIVE_TIMEOUT : success; }

std::vector<Operation> Operations() {
    return {
        {"IO_Get_Di",
         [](const std::string& h, int m, const ModuleState& s) {
             return Expect("di", Qm_IO_Get_Di(h.c_str()), Want(m, s.di));
         }},
        {"IO_Get_Do",
         [](const std::string& h, int m, const ModuleState& s) {
             return Expect("do", Qm_IO_Get_Do(h.c_str()), Want(m, s.doState));
         }},
        {"IO_Set_Do",
         [](const std::string& h, int m, const ModuleState& s) {
             return Expect("set do", Qm_IO_Set_Do(h.c_str(), s.doState), Want(m, RC_OK));
         }},
        {"7x30_Get_Di",
         [](const std::string& h, int m, const ModuleState& s) {
             return Expect("pin di", Qm_7x30_Get_Di(h.c_str(), 0), Want(m, s.pins & 3));
         }},
        {"7x30_Get_Do",
         [](const std::string& h, int m, const ModuleState& s) {
             return Expect("pin do", Qm_7x30_Get_Do(h.c_str()), Want(m, (s.pins >> 2) & 1));
         }},
        {"7x30_Set_Do",
         [](const std::string& h, int m, const ModuleState& s) {
             return Expect("pin set", Qm_7x30_Set_Do(h.c_str(), (s.pins >> 2) & 1), Want(m, RC_OK));
         }},
        {"AD_Get",
         [](const std::string& h, int m, const ModuleState& s) {
             const int channel = 1 + m % 8;
             short value = -1;
             const int rc = Qm_7608_AD_Get(h.c_str(), channel, &value);
             std::string e = Expect("ai", rc, Want(m, RC_OK));
             if (e.empty() && rc == RC_OK && value != s.ai[channel - 1]) {
                 e = "ai value " + std::to_string(value) + " not " +
                     std::to_string(s.ai[channel - 1]);
             }
             if (rc != RC_OK && value != -1) e += " (cell written on failure)";
             return e;
         }},
        {"AD_Get_MultiChannel",
         [](const std::string& h, int m, const ModuleState& s) {
             short values[8];
             for (short& v : values) v = -1;
             const int rc = Qm_7608_AD_Get_MultiChannel(h.c_str(), 8, values);
             std::string e = Expect("ai multi", rc, Want(m, RC_OK));
             for (int k = 0; e.empty() && rc == RC_OK && k < 8; ++k) {
                 if (values[k] != s.ai[k]) e = "ai multi value of channel " + std::to_string(k + 1);
             }
             return e;
         }},
        {"AD_Settings",
         [](const std::string& h, int m, const ModuleState& s) {
             std::string e =
                 Expect("ai offset", Qm_7608_AD_Set_OffsetBinary(h.c_str(), 0), Want(m, RC_OK));
             e += Expect("ai range", Qm_7608_AD_Set_Range(h.c_str(), s.range), Want(m, RC_OK));
             e += Expect("ai speed", Qm_7608_AD_Set_ScanSpeed(h.c_str(), s.scanSpeed),
                         Want(m, RC_OK));
             e += Expect("ai interval", Qm_7608_AD_Set_ChannelInterval(h.c_str(), s.interval),
                         Want(m, RC_OK));
             e += Expect("ai samples", Qm_7608_AD_Set_NumOfSampling(h.c_str(), 1), Want(m, RC_OK));
             return e;
         }},
        {"DA_Get",
         [](const std::string& h, int m, const ModuleState& s) {
             const int channel = 1 + m % 4;
             short value = -1;
             const int rc = Qm_7204_DA_Get(h.c_str(), channel, &value);
             std::string e = Expect("da", rc, Want(m, RC_OK));
             const short want = rc == RC_OK ? s.da[channel - 1] : 0;
             if (value != want)
                 e += " da value " + std::to_string(value) + " not " + std::to_string(want);
             return e;
         }},
        {"DA_Get_MultiChannel",
         [](const std::string& h, int m, const ModuleState& s) {
             short values[4] = {-1, -1, -1, -1};
             const int rc = Qm_7204_DA_Get_MultiChannel(h.c_str(), 4, values);
             std::string e = Expect("da multi", rc, Want(m, RC_OK));
             for (int k = 0; k < 4; ++k) {
                 if (values[k] != (rc == RC_OK ? s.da[k] : 0)) e += " da multi value";
             }
             return e;
         }},
        {"DA_Set",
         [](const std::string& h, int m, const ModuleState& s) {
             std::string e =
                 Expect("da set", Qm_7204_DA_Set(h.c_str(), 2, s.da[1]), Want(m, RC_OK));
             e += Expect("da offset", Qm_7204_DA_Set_OffsetBinary(h.c_str(), 0), Want(m, RC_OK));
             return e;
         }},
        {"DA_Set_MultiChannel",
         [](const std::string& h, int m, const ModuleState& s) {
             // Two channels: the other two are read back and written unchanged.
             return Expect("da set multi", Qm_7204_DA_Set_MultiChannel(h.c_str(), 2, s.da),
                           Want(m, RC_OK));
         }},
        {"Get_Firm_Version",
         [](const std::string& h, int m, const ModuleState& s) {
             char text[32] = "untouched";
             const int rc = Qm_Get_Firm_Version(h.c_str(), text, sizeof(text));
             std::string e = Expect("version", rc, Want(m, RC_OK));
             if (rc == RC_OK && s.version != text) e += std::string(" version \"") + text + "\"";
             return e;
         }},
        {"Get_IPAddress",
         [](const std::string& h, int m, const ModuleState&) {
             char text[50] = "untouched";
             const int rc = Qm_Get_IPAddress(Mac(m).c_str(), text, sizeof(text));
             if (Silent(m)) return Expect("discovery", rc, RC_DEVICE_NOT_FOUND);
             std::string e = Expect("discovery", rc, RC_OK);
             if (rc == RC_OK && h != text) e += std::string(" found ") + text;
             return e;
         }},
        {"Set_IPAddress",
         [](const std::string&, int, const ModuleState&) {
             // Module 1 is given the address it has, from several threads:
             // each assignment runs whole, one after the other.
             return Expect("assignment", Qm_Set_IPAddress(Mac(1).c_str(), Host(1).c_str(), 3),
                           RC_OK);
         }},
    };
}

class ConcurrencyStress : public ::testing::Test {
  protected:
    void SetUp() override {
        const std::string prefix = Env("QM_BENCH_STATE") + "/" + Env("QM_BENCH_NAME") + "-m";
        for (int m = 1; m <= kModules; ++m) {
            sims_.emplace_back(prefix + std::to_string(m) + ".ctl");
            states_.push_back(Prepare(sims_.back(), m));
        }
        for (const char* channel : {"command", "pin", "discovery"}) {
            sims_[kSilentModule - 1].Fault(channel, "silent");
        }
        sims_[kDrippingModule - 1].Fault("command", "slow 5");
        sims_[kDrippingModule - 1].Fault("pin", "slow 5");
    }
    void TearDown() override {
        for (auto& sim : sims_) sim.ClearFaults();
    }

    void Record(const std::string& problem) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (problems_.size() < 40) problems_.push_back(problem);
    }

    std::vector<qmsim::SimControl> sims_;
    std::vector<ModuleState> states_;
    std::mutex mutex_;
    std::vector<std::string> problems_;
};

TEST_F(ConcurrencyStress, EveryExportFromEightThreadsThenCloseInFlight) {
    const int descriptorsBefore = OpenDescriptorCount();
    ASSERT_EQ(Qm_Open(), RC_OK);
    qm::SetDefaultReplyTimeout(kReplyTimeoutMs);
    const std::vector<Operation> operations = Operations();
    const auto deadline = std::chrono::steady_clock::now() + kRunBound;
    std::atomic<int> calls{0};

    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kCallsPerThread && std::chrono::steady_clock::now() < deadline;
                 ++i) {
                const Operation& op = operations[(t * 5 + i) % operations.size()];
                const int module = 1 + (t + i) % kModules;
                const std::string problem = op.run(Host(module), module, states_[module - 1]);
                if (!problem.empty()) {
                    Record(std::string(op.name) + " on module " + std::to_string(module) + ": " +
                           problem);
                }
                ++calls;
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_GE(calls.load(), kThreads * kCallsPerThread / 2)
        << "the run ended at its time bound early";

    // Close while calls are in flight: each thread starts a call to the
    // silent module (one reply timeout long) and, after Qm_Close has begun,
    // one more call, which must find the library closed.
    std::atomic<int> started{0};
    std::atomic<bool> closeBegun{false};
    std::vector<std::thread> lastCalls;
    for (int t = 0; t < kThreads; ++t) {
        lastCalls.emplace_back([&] {
            ++started;
            const int inFlight = Qm_IO_Get_Di(Host(kSilentModule).c_str());
            if (inFlight != RC_RECEIVE_TIMEOUT && inFlight != RC_NOT_READY) {
                Record("call in flight at the close: " + std::to_string(inFlight));
            }
            while (!closeBegun) std::this_thread::yield();
            const int after = Qm_IO_Get_Di(Host(1).c_str());
            if (after != RC_NOT_READY) Record("call after the close: " + std::to_string(after));
        });
    }
    while (started < kThreads) std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    closeBegun = true;
    const auto closeStart = std::chrono::steady_clock::now();
    EXPECT_EQ(Qm_Close(), RC_OK);
    const auto closeTook = std::chrono::steady_clock::now() - closeStart;
    for (std::thread& thread : lastCalls) thread.join();
    // It waited for the calls in flight, and no longer than their bound.
    EXPECT_LT(closeTook, std::chrono::milliseconds(3 * kReplyTimeoutMs + 1000));
    qm::SetDefaultReplyTimeout(qm::DEFAULT_REPLY_TIMEOUT);

    for (const std::string& problem : problems_) ADD_FAILURE() << problem;
    EXPECT_EQ(OpenDescriptorCount(), descriptorsBefore) << "descriptors left open";
    EXPECT_TRUE(ChildProcesses().empty()) << "child process left";

    // The writes wrote back what the modules held: nothing changed.
    for (int m = 1; m <= kModules; ++m) {
        qmsim::SimControl& sim = sims_[m - 1];
        EXPECT_EQ(sim.Get("di"), std::to_string(states_[m - 1].di)) << m;
        EXPECT_EQ(sim.Get("do"), std::to_string(states_[m - 1].doState)) << m;
        EXPECT_EQ(sim.Get("pins"), std::to_string(states_[m - 1].pins)) << m;
        EXPECT_EQ(sim.Get("ip"), Host(m)) << m;
    }
    EXPECT_EQ(sims_[0].Lines("get setup").at(1), "state done");
}

}  // namespace
}  // namespace qmevidence
