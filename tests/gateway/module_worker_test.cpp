// A module's worker against a scripted module: statuses, failures, the
// deadband, commands, and a module given by MAC that moves.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <map>
#include <thread>

#include "core/module_worker.h"
#include "core/time_text.h"

namespace {

using namespace std::chrono_literals;
using qmgw::Message;
using qmgw::ReadingKind;

constexpr int kSendFailed = -201, kConnectTimeout = -101, kNotFound = -1008;

// A module that answers at `address` (if any) with the values it holds;
// `failWith` makes every call fail.
struct ScriptedModule : qmgw::DeviceAccess {
    std::string address = "10.77.0.11";
    std::string mac = "02-11-22-33-44-03";
    // Another module, which answers at its own address as well.
    std::string otherAddress;
    std::string otherMac = "02-11-22-33-44-09";
    int failWith = 0;
    std::vector<int> ai = {1, 2, 3, 4, 5, 6, 7, 8};
    std::vector<int> ao = {0, 0, 0, 0};
    int digitalOut = 0;
    std::vector<std::string> calls;

    int Answer(const std::string& host, const std::string& call) {
        calls.push_back(call + " " + host);
        if (failWith) return failWith;
        return host == address || host == otherAddress ? 0 : kConnectTimeout;
    }
    int ReadAnalogInputs(const std::string& host, std::vector<int>& values) override {
        const int rc = Answer(host, "ai");
        if (rc == 0) values = ai;
        return rc;
    }
    int ReadAnalogOutputs(const std::string& host, std::vector<int>& values) override {
        const int rc = Answer(host, "ao");
        if (rc == 0) values = ao;
        return rc;
    }
    int ReadDigitalInput(const std::string& host) override { return Answer(host, "di"); }
    int ReadDigitalOutput(const std::string& host) override {
        const int rc = Answer(host, "do");
        return rc == 0 ? digitalOut : rc;
    }
    int ReadPins(const std::string& host, std::vector<int>& values) override {
        const int rc = Answer(host, "pins");
        if (rc == 0) values = {0, 0, 0};
        return rc;
    }
    int SetDigitalOutput(const std::string& host, int state) override {
        const int rc = Answer(host, "set do");
        if (rc == 0) digitalOut = state;
        return rc;
    }
    int SetAnalogOutput(const std::string& host, int channel, int value) override {
        const int rc = Answer(host, "set ao");
        if (rc == 0) ao.at(channel - 1) = value;
        return rc;
    }
    int SetPinOutput(const std::string& host, int) override { return Answer(host, "set pins"); }
    int FindAddress(const std::string& mac, std::string& ip) override {
        calls.push_back("find " + mac);
        if (address.empty()) return kNotFound;
        ip = address;
        return 0;
    }
    std::string NeighbourMac(const std::string& ip) override {
        return ip == address ? mac : ip == otherAddress ? otherMac : "";
    }
    // The segment's setup is not the worker's: any call of it is a fault.
    std::string ScanSegment(double, std::vector<hostnet::FoundModule>&) override {
        calls.push_back("scan");
        return "not scripted";
    }
    hostnet::ProbeResult CheckNewAddress(const std::string& ip, const std::string&) override {
        calls.push_back("check " + ip);
        return {};
    }
    int AssignAddress(const std::string& mac, const std::string& ip) override {
        calls.push_back("assign " + mac + " " + ip);
        return kNotFound;
    }
};

qmgw::Command SetDo(int value) {
    qmgw::Command command{};
    command.kind = qmgw::Command::Kind::Set;
    command.reading = ReadingKind::DigitalOutput;
    command.value = value;
    command.name = "do/set";
    return command;
}

struct Recorder : qmgw::Publisher {
    std::vector<Message> messages;
    void Publish(Message message) override { messages.push_back(message); }
    std::vector<std::string> On(const std::string& topic) const {
        std::vector<std::string> payloads;
        for (const Message& m : messages)
            if (m.topic == topic) payloads.push_back(m.payload);
        return payloads;
    }
    // The names of the failures published, "" where the failure was cleared.
    std::vector<std::string> Failures() const {
        std::vector<std::string> names;
        for (const std::string& payload : On("qm/m1/failure"))
            names.push_back(
                payload.empty() ? "" : nlohmann::json::parse(payload)["name"].get<std::string>());
        return names;
    }
};

qmgw::ModuleConfig Module(std::vector<qmgw::PollConfig> polls, const std::string& mac = "") {
    qmgw::ModuleConfig module;
    module.name = "m1";
    if (mac.empty()) module.ip = "10.77.0.11";
    module.mac = mac;
    module.polls = std::move(polls);
    return module;
}

class Worker : public ::testing::Test {
  protected:
    void Make(qmgw::ModuleConfig module, int offlineAfter = 2) {
        worker_ = std::make_unique<qmgw::ModuleWorker>(std::move(module), topics_, offlineAfter,
                                                       device_, published_, 0ms);
    }
    // Runs the next step as if its time had come.
    void Step() { ASSERT_TRUE(worker_->Step(std::chrono::steady_clock::now() + 24h)); }

    qmgw::Topics topics_{"qm"};
    ScriptedModule device_;
    Recorder published_;
    std::unique_ptr<qmgw::ModuleWorker> worker_;
};

TEST_F(Worker, OfflineAfterTheConfiguredFailuresAndOnlineAgain) {
    Make(Module({{ReadingKind::DigitalInput, 100, std::nullopt}}), 3);
    Step();
    EXPECT_EQ(published_.On("qm/m1/status"), std::vector<std::string>{"online"});
    device_.failWith = kSendFailed;
    Step();
    Step();
    EXPECT_EQ(published_.On("qm/m1/status").size(), 1u);  // two failures: still online
    Step();
    EXPECT_EQ(published_.On("qm/m1/status"), (std::vector<std::string>{"online", "offline"}));
    // Once at the start of the failure episode, with its time and code.
    ASSERT_EQ(published_.Failures(), std::vector<std::string>{"RC_SEND_FAILED"});
    const auto failure = nlohmann::json::parse(published_.On("qm/m1/failure")[0]);
    EXPECT_EQ(failure["code"], kSendFailed);
    EXPECT_TRUE(failure["time"].get<std::string>().back() == 'Z');
    Step();
    EXPECT_EQ(published_.On("qm/m1/status").size(), 2u);
    device_.failWith = 0;
    Step();
    EXPECT_EQ(published_.On("qm/m1/status"),
              (std::vector<std::string>{"online", "offline", "online"}));
    EXPECT_EQ(published_.On("qm/m1/di").size(), 2u);  // only successful polls publish
    // Recovered: the failure is cleared; a second episode with the same code
    // is published again.
    EXPECT_EQ(published_.Failures(), (std::vector<std::string>{"RC_SEND_FAILED", ""}));
    device_.failWith = kSendFailed;
    Step();
    EXPECT_EQ(published_.Failures(),
              (std::vector<std::string>{"RC_SEND_FAILED", "", "RC_SEND_FAILED"}));
    for (const Message& m : published_.messages) EXPECT_TRUE(m.retain) << m.topic;
}

TEST_F(Worker, ReadingTimeIsWhenTheReadStartedAndLateReadsAreCounted) {
    Make(Module({{ReadingKind::DigitalInput, 100, std::nullopt}}));
    // The slot lies far in the past (Start was never called): the read
    // starts now, and that is the time published; it counts as late.
    const auto before = std::chrono::system_clock::now();
    std::this_thread::sleep_for(150ms);
    ASSERT_TRUE(worker_->Step(std::chrono::steady_clock::now()));
    const auto after = std::chrono::system_clock::now();
    const std::string time = nlohmann::json::parse(published_.On("qm/m1/di").at(0))["time"];
    EXPECT_GE(time, qmgw::IsoTime(before + 150ms));
    EXPECT_LE(time, qmgw::IsoTime(after));
    EXPECT_EQ(worker_->Stats().late, 1u);
    EXPECT_EQ(worker_->Stats().published, 1u);
}

TEST_F(Worker, DeadbandHoldsBackSmallChanges) {
    Make(Module({{ReadingKind::AnalogInputs, 100, 5}}));
    Step();              // first reading: always
    device_.ai[7] = 13;  // moved by 5: not beyond the deadband
    Step();
    device_.ai[0] = -5;  // moved by 6
    Step();
    Step();  // unchanged
    const auto payloads = published_.On("qm/m1/ai");
    ASSERT_EQ(payloads.size(), 2u);
    EXPECT_EQ(nlohmann::json::parse(payloads[1])["values"],
              (std::vector<int>{-5, 2, 3, 4, 5, 6, 7, 13}));
}

TEST_F(Worker, ReadingsDueTogetherAreReadInOneStepWithValuesInUnits) {
    qmgw::PollConfig ai{ReadingKind::AnalogInputs, 100, std::nullopt};
    ai.channels.resize(3);
    ai.channels[2].scaling = qmgw::Scaling{0, 10, 0, 1};  // channel 3: a tenth of its code
    ai.channels[2].decimals = 1;
    worker_ = std::make_unique<qmgw::ModuleWorker>(
        Module({ai, {ReadingKind::DigitalInput, 100, std::nullopt}}), topics_, 2, device_,
        published_, 0ms, true);
    ASSERT_TRUE(worker_->Step(std::chrono::steady_clock::now() + 1h));
    EXPECT_EQ(device_.calls, (std::vector<std::string>{"ai 10.77.0.11", "di 10.77.0.11"}));
    const auto reading = nlohmann::json::parse(published_.On("qm/m1/ai").at(0));
    EXPECT_EQ(reading["values"], (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_DOUBLE_EQ(reading["scaled"][2].get<double>(), 0.3);
    EXPECT_EQ(reading["scaled"][3], 4);
    // One retained topic per analog channel, a plain number in units.
    EXPECT_EQ(published_.On("qm/m1/ai/3"), std::vector<std::string>{"0.3"});
    EXPECT_EQ(published_.On("qm/m1/ai/8"), std::vector<std::string>{"8"});
    EXPECT_TRUE(published_.On("qm/m1/di/1").empty());
    EXPECT_EQ(worker_->Stats().polls, 2u);
    EXPECT_EQ(worker_->Stats().published, 2u);  // readings: the value topics are not counted
}

TEST_F(Worker, CommandsRunFirstAndAreAnsweredWithTheNewState) {
    Make(Module({{ReadingKind::AnalogOutputs, 100, std::nullopt},
                 {ReadingKind::DigitalOutput, 100, std::nullopt}}));
    qmgw::Command command{};
    command.kind = qmgw::Command::Kind::Set;
    command.reading = ReadingKind::AnalogOutputs;
    command.channel = 3;
    command.value = -7;
    command.name = "ao/3/set";
    command.responseTopic = "reply/x";
    command.correlationData = "id-1";
    ASSERT_TRUE(worker_->Submit(command));
    Step();
    ASSERT_GE(device_.calls.size(), 1u);
    EXPECT_EQ(device_.calls[0], "set ao 10.77.0.11");
    const auto answers = published_.On("qm/m1/result");
    ASSERT_EQ(answers.size(), 1u);
    const auto answer = nlohmann::json::parse(answers[0]);
    EXPECT_EQ(answer["command"], "ao/3/set");
    EXPECT_EQ(answer["code"], 0);
    EXPECT_EQ(answer["value"], -7);
    // The MQTT 5 reply carries the request's correlation data.
    ASSERT_EQ(published_.On("reply/x").size(), 1u);
    for (const Message& m : published_.messages)
        if (m.topic == "reply/x") {
            EXPECT_EQ(m.correlationData, "id-1");
        }
    EXPECT_EQ(nlohmann::json::parse(published_.On("qm/m1/ao").at(0))["values"],
              (std::vector<int>{0, 0, -7, 0}));

    // A failed command is answered with the library's code.
    device_.failWith = kSendFailed;
    ASSERT_TRUE(worker_->Submit(SetDo(1)));
    Step();
    EXPECT_EQ(nlohmann::json::parse(published_.On("qm/m1/result").at(1))["name"], "RC_SEND_FAILED");

    // The queue is bounded.
    for (std::size_t i = 0; i < qmgw::kMaxQueuedCommands; ++i)
        EXPECT_TRUE(worker_->Submit(SetDo(1)));
    EXPECT_FALSE(worker_->Submit(SetDo(1)));
}

TEST_F(Worker, ModuleGivenByMacIsFoundAgainAtItsNewAddress) {
    Make(Module({{ReadingKind::DigitalInput, 100, std::nullopt}}, "02-11-22-33-44-03"));
    Step();
    EXPECT_EQ(device_.calls, (std::vector<std::string>{"find 02-11-22-33-44-03", "di 10.77.0.11"}));
    device_.address = "10.77.0.63";  // the module moved
    device_.calls.clear();
    Step();
    Step();
    EXPECT_EQ(published_.On("qm/m1/status").back(), "offline");
    EXPECT_EQ(published_.Failures().back(), "RC_CONNECT_TIMEOUT");
    Step();
    EXPECT_EQ(device_.calls, (std::vector<std::string>{"di 10.77.0.11", "di 10.77.0.11",
                                                       "find 02-11-22-33-44-03", "di 10.77.0.63"}));
    EXPECT_EQ(published_.On("qm/m1/status").back(), "online");

    // Not found at all: polls fail with the search's code, commands too.
    device_.address.clear();
    device_.failWith = kSendFailed;
    Step();
    Step();
    device_.failWith = 0;
    Step();
    EXPECT_EQ(published_.Failures().back(), "RC_DEVICE_NOT_FOUND");
    ASSERT_TRUE(worker_->Submit(SetDo(1)));
    Step();
    EXPECT_EQ(nlohmann::json::parse(published_.On("qm/m1/result").at(0))["code"], kNotFound);
}

TEST_F(Worker, ModuleGivenByMacWhoseAddressAnotherModuleTookIsNeverUsed) {
    Make(Module({{ReadingKind::AnalogInputs, 100, std::nullopt},
                 {ReadingKind::DigitalOutput, 100, std::nullopt}},
                "02-11-22-33-44-03"));
    Step();
    Step();
    ASSERT_EQ(published_.On("qm/m1/status"), std::vector<std::string>{"online"});
    const std::size_t readings = published_.On("qm/m1/ai").size();
    // The two modules swap their addresses.
    device_.address = "10.77.0.12";
    device_.otherAddress = "10.77.0.11";
    device_.calls.clear();
    // A command first: the search before it finds the module elsewhere, and
    // nothing is sent to the address.
    ASSERT_TRUE(worker_->Submit(SetDo(1)));
    Step();
    EXPECT_EQ(device_.calls, std::vector<std::string>{"find 02-11-22-33-44-03"});
    const auto answer = nlohmann::json::parse(published_.On("qm/m1/result").at(0));
    EXPECT_EQ(answer["code"], kNotFound);
    EXPECT_NE(answer["error"].get<std::string>().find("10.77.0.12"), std::string::npos);
    EXPECT_EQ(published_.On("qm/m1/status").back(), "offline");
    EXPECT_EQ(published_.Failures().back(), "MAC_MISMATCH");
    // Then found at its new address, online again, reading its own values.
    Step();
    EXPECT_EQ(published_.On("qm/m1/status").back(), "online");
    // Both readings were due: read in the same step, at the new address.
    EXPECT_EQ(std::vector<std::string>(device_.calls.end() - 2, device_.calls.end()),
              (std::vector<std::string>{"ai 10.77.0.12", "do 10.77.0.12"}));

    // A poll answered by another module (the neighbour table names it) is not
    // published, and the module is offline at once.
    device_.address = "10.77.0.13";
    device_.otherAddress = "10.77.0.12";
    const std::size_t before = published_.On("qm/m1/ai").size();
    Step();
    EXPECT_EQ(published_.On("qm/m1/ai").size(), before);
    EXPECT_EQ(published_.On("qm/m1/status").back(), "offline");
    EXPECT_GT(before, readings);
}

TEST_F(Worker, ModuleGivenByIpAndMacIsCheckedButKeepsItsAddress) {
    qmgw::ModuleConfig module = Module({{ReadingKind::DigitalInput, 100, std::nullopt}});
    module.mac = "02-11-22-33-44-03";
    Make(module);
    Step();
    EXPECT_EQ(published_.On("qm/m1/status").back(), "online");
    device_.address = "10.77.0.12";
    device_.otherAddress = "10.77.0.11";
    Step();
    EXPECT_EQ(published_.On("qm/m1/status").back(), "offline");
    EXPECT_EQ(published_.On("qm/m1/di").size(), 1u);
    Step();
    EXPECT_EQ(device_.calls.back(), "di 10.77.0.11");  // no search: the address is given
}

TEST_F(Worker, StopAnswersWaitingCommandsWithoutCarryingThemOut) {
    Make(Module({{ReadingKind::DigitalOutput, 100, std::nullopt}}));
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(worker_->Submit(SetDo(1)));
    worker_->Stop();
    EXPECT_FALSE(worker_->Submit(SetDo(1)));  // none taken after the stop
    const auto answers = published_.On("qm/m1/result");
    ASSERT_EQ(answers.size(), 3u);
    for (const std::string& answer : answers) {
        const auto json = nlohmann::json::parse(answer);
        EXPECT_TRUE(json["code"].is_null());
        EXPECT_NE(json["error"].get<std::string>().find("stopping"), std::string::npos);
    }
    EXPECT_TRUE(device_.calls.empty());
}

TEST_F(Worker, ExpiredCommandIsAnsweredNotCarriedOut) {
    Make(Module({{ReadingKind::DigitalOutput, 100, std::nullopt}}));
    qmgw::Command late = SetDo(1);
    late.expires = std::chrono::steady_clock::now() - 1ms;
    qmgw::Command fresh = SetDo(1);
    fresh.expires = std::chrono::steady_clock::now() + 1h;
    ASSERT_TRUE(worker_->Submit(late));
    ASSERT_TRUE(worker_->Submit(fresh));
    Step();
    EXPECT_TRUE(device_.calls.empty());
    EXPECT_NE(
        nlohmann::json::parse(published_.On("qm/m1/result").at(0))["error"].get<std::string>().find(
            "expired"),
        std::string::npos);
    Step();
    EXPECT_EQ(device_.calls.at(0), "set do 10.77.0.11");
    EXPECT_EQ(nlohmann::json::parse(published_.On("qm/m1/result").at(1))["code"], 0);
}

}  // namespace
