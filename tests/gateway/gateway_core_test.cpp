// The core as the faces see it, with running workers against a scripted
// module: the command path gives exactly one answer whatever becomes of a
// command, the latest state follows every read (also those the deadband
// holds back from the sinks), and a reload restarts only what changed.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "core/gateway_core.h"
#include "scripted_module.h"

namespace {

using namespace std::chrono_literals;
using qmgw::CommandAnswer;
using qmgw::ModuleState;
using qmgw::ReadingKind;

// The scripted module behind a lock: the workers call it on their threads
// while the test changes it.
struct LockedModule : qmgw::DeviceAccess {
    std::mutex mutex;
    qmgw::test::ScriptedModule module;

    template <typename F>
    auto With(F f) {
        std::lock_guard<std::mutex> lock(mutex);
        return f(module);
    }
    int ReadAnalogInputs(const std::string& h, std::vector<int>& v) override {
        return With([&](auto& m) { return m.ReadAnalogInputs(h, v); });
    }
    int ReadAnalogOutputs(const std::string& h, std::vector<int>& v) override {
        return With([&](auto& m) { return m.ReadAnalogOutputs(h, v); });
    }
    int ReadDigitalInput(const std::string& h) override {
        return With([&](auto& m) { return m.ReadDigitalInput(h); });
    }
    int ReadDigitalOutput(const std::string& h) override {
        return With([&](auto& m) { return m.ReadDigitalOutput(h); });
    }
    int ReadPins(const std::string& h, std::vector<int>& v) override {
        return With([&](auto& m) { return m.ReadPins(h, v); });
    }
    int SetDigitalOutput(const std::string& h, int s) override {
        return With([&](auto& m) { return m.SetDigitalOutput(h, s); });
    }
    int SetAnalogOutput(const std::string& h, int c, int v) override {
        return With([&](auto& m) { return m.SetAnalogOutput(h, c, v); });
    }
    int SetPinOutput(const std::string& h, int s) override {
        return With([&](auto& m) { return m.SetPinOutput(h, s); });
    }
    int FindAddress(const std::string& mac, std::string& ip) override {
        return With([&](auto& m) { return m.FindAddress(mac, ip); });
    }
    std::optional<std::string> NeighbourMac(const std::string& ip) override {
        return With([&](auto& m) { return m.NeighbourMac(ip); });
    }
    std::string ScanSegment(double w, std::vector<hostnet::FoundModule>& f) override {
        return With([&](auto& m) { return m.ScanSegment(w, f); });
    }
    hostnet::ProbeResult CheckNewAddress(const std::string& ip, const std::string& mac) override {
        return With([&](auto& m) { return m.CheckNewAddress(ip, mac); });
    }
    int AssignAddress(const std::string& mac, const std::string& ip) override {
        return With([&](auto& m) { return m.AssignAddress(mac, ip); });
    }
};

// A face's sink that counts what it is told.
struct CountingFace : qmgw::ModuleSinkFactory {
    struct Sink : qmgw::ModuleSink {
        CountingFace& face;
        explicit Sink(CountingFace& f) : face(f) {}
        void OnReading(const qmgw::KindDescriptor&, const qmgw::PollConfig&,
                       const std::vector<int>&, std::chrono::system_clock::time_point) override {
            ++face.readings;
        }
        void OnStatus(qmgw::ModuleStatus) override { ++face.statuses; }
        void OnFailure(int, std::chrono::system_clock::time_point) override {}
    };
    std::atomic<int> readings{0}, statuses{0}, made{0};
    std::unique_ptr<qmgw::ModuleSink> SinkFor(const qmgw::ModuleConfig&) override {
        ++made;
        return std::make_unique<Sink>(*this);
    }
};

// Every answer a command got, waited for.
struct Answers {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<CommandAnswer> got;

    qmgw::AnswerFn Fn() {
        return [this](const CommandAnswer& answer) {
            std::lock_guard<std::mutex> lock(mutex);
            got.push_back(answer);
            changed.notify_all();
        };
    }
    bool WaitFor(std::size_t count) {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, 5s, [&] { return got.size() >= count; });
    }
};

qmgw::Config OneModule(int intervalMs = 20, std::optional<int> deadband = std::nullopt) {
    qmgw::Config config;
    qmgw::ModuleConfig module;
    module.name = "m1";
    module.ip = "10.77.0.11";
    module.polls = {{ReadingKind::AnalogInputs, intervalMs, deadband},
                    {ReadingKind::DigitalOutput, intervalMs, std::nullopt}};
    config.modules = {module};
    return config;
}

template <typename Condition>
bool Eventually(Condition condition) {
    for (auto until = std::chrono::steady_clock::now() + 5s;
         std::chrono::steady_clock::now() < until; std::this_thread::sleep_for(5ms))
        if (condition()) return true;
    return false;
}

qmgw::CommandRequest Request(const std::string& module, const std::string& command,
                             const std::string& payload) {
    return qmgw::CommandRequest{module, command, payload, std::nullopt, "test"};
}

TEST(GatewayCore, EveryCommandGetsExactlyOneAnswer) {
    LockedModule device;
    qmgw::GatewayCore core(device);
    core.Apply(OneModule());
    Answers answers;
    // Not a command of a configured module: refused without an answer.
    EXPECT_FALSE(core.TrySubmit(Request("nobody", "do/set", "1"), answers.Fn()));
    EXPECT_FALSE(core.TrySubmit(Request("m1", "xx/set", "1"), answers.Fn()));
    EXPECT_FALSE(core.TrySubmit(Request("m1", "pins/set", "1"), answers.Fn()));  // not configured
    // Refused by the parser: answered at once, nothing reaches the module.
    ASSERT_TRUE(core.TrySubmit(Request("m1", "do/set", "2"), answers.Fn()));
    ASSERT_EQ(answers.got.size(), 1u);
    EXPECT_EQ(answers.got[0].code, -1005);  // RC_BAD_ARGUMENT
    EXPECT_FALSE(answers.got[0].error.empty());
    // Carried out by the worker, answered after the module confirmed it.
    ASSERT_TRUE(core.TrySubmit(Request("m1", "do/set", "ON"), answers.Fn()));
    ASSERT_TRUE(answers.WaitFor(2));
    EXPECT_EQ(answers.got[1].command, "do/set");
    EXPECT_EQ(answers.got[1].code, 0);
    EXPECT_EQ(answers.got[1].value, 1);
    EXPECT_EQ(device.With([](auto& m) { return m.digitalOut; }), 1);
    // A reading on request carries no value of its own.
    ASSERT_TRUE(core.TrySubmit(Request("m1", "ai/get", ""), answers.Fn()));
    ASSERT_TRUE(answers.WaitFor(3));
    EXPECT_EQ(answers.got[2].code, 0);
    EXPECT_FALSE(answers.got[2].value.has_value());
    // After the stop: answered, not carried out.
    core.Stop();
    ASSERT_TRUE(core.TrySubmit(Request("m1", "do/set", "0"), answers.Fn()));
    ASSERT_EQ(answers.got.size(), 4u);
    EXPECT_FALSE(answers.got[3].code.has_value());
    EXPECT_NE(answers.got[3].error.find("stopping"), std::string::npos);
    EXPECT_EQ(device.With([](auto& m) { return m.digitalOut; }), 1);
}

TEST(GatewayCore, LatestStateFollowsEveryReadAndTheStatus) {
    LockedModule device;
    CountingFace face;
    qmgw::GatewayCore core(device, {&face});
    core.Apply(OneModule(20, 100));
    ModuleState state;
    EXPECT_FALSE(core.Latest("nobody", state));
    ASSERT_TRUE(Eventually([&] {
        return core.Latest("m1", state) && state.Reading(ReadingKind::AnalogInputs).valid;
    }));
    EXPECT_EQ(state.status, qmgw::ModuleStatus::Online);
    EXPECT_EQ(state.Reading(ReadingKind::AnalogInputs).count, 8);
    EXPECT_FALSE(state.Reading(ReadingKind::Pins).valid);
    const int seen = face.readings;
    // Within the deadband: no sink hears of it, the latest state has it.
    device.With([](auto& m) {
        m.ai[0] = 50;
        return 0;
    });
    ASSERT_TRUE(Eventually([&] {
        core.Latest("m1", state);
        return state.Reading(ReadingKind::AnalogInputs).values[0] == 50;
    }));
    EXPECT_GT(state.counts.held, 0u);
    // The digital output's readings are not held: only ai's are missing.
    const ModuleState before = state;
    device.With([](auto& m) {
        m.failWith = qmgw::test::kSendFailed;
        return 0;
    });
    ASSERT_TRUE(Eventually([&] {
        core.Latest("m1", state);
        return state.status == qmgw::ModuleStatus::Offline;
    }));
    EXPECT_EQ(state.failure, qmgw::test::kSendFailed);
    EXPECT_EQ(state.lastResult, qmgw::test::kSendFailed);
    EXPECT_GT(state.version, before.version);
    // Offline: the last values stay, with their time.
    EXPECT_EQ(state.Reading(ReadingKind::AnalogInputs).values[0], 50);
    EXPECT_GE(face.readings, seen);
    EXPECT_EQ(face.statuses, 2);  // online, offline
}

TEST(GatewayCore, SafeStateIsSetOncePerLossAndWaitsForAnOfflineModule) {
    LockedModule device;
    qmgw::GatewayCore core(device);
    qmgw::Config config = OneModule(20);
    config.modules[0].safeState = qmgw::SafeState{1, {{"do/set", "1"}}};
    core.Apply(config);
    const auto digitalOut = [&] { return device.With([](auto& m) { return m.digitalOut; }); };
    const auto safeState = [&] {
        ModuleState state;
        core.Latest("m1", state);
        return state.safeState;
    };
    ASSERT_TRUE(Eventually([&] {
        ModuleState state;
        return core.Latest("m1", state) && state.status == qmgw::ModuleStatus::Online;
    }));
    const auto t0 = std::chrono::steady_clock::now();
    core.SupervisorSeen(t0, t0 + 900ms);  // not yet
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(digitalOut(), 0);
    core.SupervisorSeen(t0, t0 + 1s);
    ASSERT_TRUE(Eventually([&] { return digitalOut() == 1; }));
    ASSERT_TRUE(Eventually([&] { return safeState() == qmgw::SafeStateStatus::Applied; }));
    // Once per loss: the same loss seen again sets nothing.
    device.With([](auto& m) { return m.digitalOut = 0; });
    core.SupervisorSeen(t0, t0 + 5s);
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(digitalOut(), 0);

    // A new loss while the module is silent: pending, and a newer command
    // that comes first takes its place.
    device.With([](auto& m) { return m.failWith = qmgw::test::kSendFailed; });
    ASSERT_TRUE(Eventually([&] {
        ModuleState state;
        core.Latest("m1", state);
        return state.status == qmgw::ModuleStatus::Offline;
    }));
    const auto t1 = t0 + 10s;
    core.SupervisorSeen(t1, t1 + 2s);
    ASSERT_TRUE(Eventually([&] { return safeState() == qmgw::SafeStateStatus::Pending; }));
    Answers answers;
    ASSERT_TRUE(core.TrySubmit(Request("m1", "do/set", "0"), answers.Fn()));
    EXPECT_EQ(safeState(), qmgw::SafeStateStatus::None);
    device.With([](auto& m) { return m.failWith = 0; });
    ASSERT_TRUE(answers.WaitFor(1));
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(digitalOut(), 0);

    // Another loss while silent, and the module answers again: set then.
    device.With([](auto& m) { return m.failWith = qmgw::test::kSendFailed; });
    ASSERT_TRUE(Eventually([&] {
        ModuleState state;
        core.Latest("m1", state);
        return state.status == qmgw::ModuleStatus::Offline;
    }));
    const auto t2 = t0 + 20s;
    core.SupervisorSeen(t2, t2 + 2s);
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(digitalOut(), 0);
    device.With([](auto& m) { return m.failWith = 0; });
    ASSERT_TRUE(Eventually([&] { return digitalOut() == 1; }));
    ASSERT_TRUE(Eventually([&] { return safeState() == qmgw::SafeStateStatus::Applied; }));
}

// A module whose set call hangs until it is let go: a reply that drips in.
struct HangingModule : LockedModule {
    std::mutex hangMutex;
    std::condition_variable letGo;
    bool hanging = true, entered = false;
    int SetDigitalOutput(const std::string&, int) override {
        std::unique_lock<std::mutex> lock(hangMutex);
        entered = true;
        letGo.notify_all();
        letGo.wait(lock, [this] { return !hanging; });
        return 0;
    }
    void WaitEntered() {
        std::unique_lock<std::mutex> lock(hangMutex);
        letGo.wait_for(lock, 5s, [this] { return entered; });
    }
    void Release() {
        std::lock_guard<std::mutex> lock(hangMutex);
        hanging = false;
        letGo.notify_all();
    }
};

TEST(GatewayCore, StopEndsWithinItsBoundAndAnswersEvenTheCommandInACall) {
    // Never destroyed: the abandoned worker's call returns into it, and the
    // worker may still be using it when the process ends.
    static HangingModule& device = *new HangingModule;
    auto core = std::make_unique<qmgw::GatewayCore>(device);
    core->Apply(OneModule(1000));
    Answers answers;
    ASSERT_TRUE(core->TrySubmit(Request("m1", "do/set", "1"), answers.Fn()));
    device.WaitEntered();
    ASSERT_TRUE(core->TrySubmit(Request("m1", "do/set", "0"), answers.Fn()));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(core->Stop(200ms), 1u);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    ASSERT_EQ(answers.got.size(), 2u);
    for (const CommandAnswer& answer : answers.got) {
        EXPECT_FALSE(answer.code.has_value());
        EXPECT_NE(answer.error.find("stopping"), std::string::npos);
    }
    EXPECT_NE(answers.got[0].error.find("not known"), std::string::npos);
    // The call returns after all: its answer is not given a second time.
    device.Release();
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(answers.got.size(), 2u);
    core.reset();  // the worker, its call returned, is joined and freed here
}

TEST(GatewayCore, ReloadRestartsOnlyWhatChanged) {
    LockedModule device;
    CountingFace face;
    qmgw::GatewayCore core(device, {&face});
    qmgw::Config config = OneModule(50);
    qmgw::ModuleConfig second = config.modules[0];
    second.name = "m2";
    config.modules.push_back(second);
    core.Apply(config);
    EXPECT_EQ(face.made, 2);

    qmgw::Config next = config;
    next.modules[1].polls[0].intervalMs = 60;  // m2 changed
    qmgw::ModuleConfig third = config.modules[0];
    third.name = "m3";
    next.modules.push_back(third);             // m3 new
    next.modules.erase(next.modules.begin());  // m1 removed
    const qmgw::ModuleChanges changes = core.Apply(next);
    ASSERT_EQ(changes.removed.size(), 1u);
    EXPECT_EQ(changes.removed[0].name, "m1");
    EXPECT_EQ(changes.restarted, std::vector<std::string>{"m2"});
    EXPECT_EQ(changes.started, std::vector<std::string>{"m3"});
    EXPECT_EQ(changes.kept, 0u);
    EXPECT_EQ(face.made, 4);
    ModuleState state;
    EXPECT_FALSE(core.Latest("m1", state));
    EXPECT_TRUE(core.Latest("m3", state));

    // The same again: nothing restarts.
    const qmgw::ModuleChanges same = core.Apply(next);
    EXPECT_EQ(same.kept, 2u);
    EXPECT_TRUE(same.restarted.empty() && same.started.empty() && same.removed.empty());
    EXPECT_EQ(face.made, 4);
    // Unless the faces ask for it.
    EXPECT_EQ(core.Apply(next, true).restarted.size(), 2u);
    EXPECT_EQ(face.made, 6);
}

}  // namespace
