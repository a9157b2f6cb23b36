// A module's worker against a scripted module: statuses, failures, the
// deadband, commands, and a module given by MAC that moves.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <map>
#include <thread>

#include "core/module_worker.h"
#include "core/time_text.h"
#include "mqtt/module_publisher.h"
#include "scripted_module.h"

namespace {

using namespace std::chrono_literals;
using qmgw::Message;
using qmgw::ReadingKind;
using qmgw::test::kConnectTimeout;
using qmgw::test::kNotFound;
using qmgw::test::kSendFailed;
using qmgw::test::ScriptedModule;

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

// The worker with the MQTT face's sink, as the gateway runs it.
class Worker : public ::testing::Test {
  protected:
    void Make(qmgw::ModuleConfig module, int offlineAfter = 2, bool valueTopics = false) {
        std::vector<std::unique_ptr<qmgw::ModuleSink>> sinks;
        sinks.push_back(std::make_unique<qmgw::ModulePublisher>(
            module, topics_, published_, valueTopics, std::make_shared<qmgw::DeliveryCount>()));
        worker_ = std::make_unique<qmgw::ModuleWorker>(std::move(module), offlineAfter, device_,
                                                       std::move(sinks), 0ms);
    }
    // Hands a command to the worker, answered as the MQTT face answers.
    bool Submit(qmgw::Command command, const std::string& responseTopic = "",
                const std::string& correlationData = "") {
        return worker_->Submit(
            std::move(command),
            qmgw::PublishAnswer(published_, topics_.Result("m1"), responseTopic, correlationData));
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

TEST_F(Worker, MaxIntervalPublishesAnUnchangedReadingAllTheSame) {
    qmgw::PollConfig ai{ReadingKind::AnalogInputs, 100, 5};
    ai.maxIntervalS = 1;
    Make(Module({ai}));
    Step();
    Step();  // unchanged: held
    EXPECT_EQ(published_.On("qm/m1/ai").size(), 1u);
    std::this_thread::sleep_for(1050ms);
    Step();  // unchanged, but a second has passed
    Step();  // and held again after it
    EXPECT_EQ(published_.On("qm/m1/ai").size(), 2u);
    EXPECT_EQ(worker_->Stats().held, 2u);
}

TEST_F(Worker, ReadingsDueTogetherAreReadInOneStepWithValuesInUnits) {
    qmgw::PollConfig ai{ReadingKind::AnalogInputs, 100, std::nullopt};
    ai.channels.resize(3);
    ai.channels[2].scaling = qmgw::Scaling{0, 10, 0, 1};  // channel 3: a tenth of its code
    ai.channels[2].decimals = 1;
    Make(Module({ai, {ReadingKind::DigitalInput, 100, std::nullopt}}), 2, true);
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
    ASSERT_TRUE(Submit(command, "reply/x", "id-1"));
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
    ASSERT_TRUE(Submit(SetDo(1)));
    Step();
    EXPECT_EQ(nlohmann::json::parse(published_.On("qm/m1/result").at(1))["name"], "RC_SEND_FAILED");

    // The queue is bounded.
    for (std::size_t i = 0; i < qmgw::kMaxQueuedCommands; ++i) EXPECT_TRUE(Submit(SetDo(1)));
    EXPECT_FALSE(Submit(SetDo(1)));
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
    ASSERT_TRUE(Submit(SetDo(1)));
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
    ASSERT_TRUE(Submit(SetDo(1)));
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

TEST_F(Worker, ModuleGivenByMacIsNeverOnlineWithoutAnIdentityCheckThatPassed) {
    Make(Module({{ReadingKind::DigitalInput, 100, std::nullopt}}, "02-11-22-33-44-03"));
    // The table cannot be read (a sandbox that hides it), then it holds no
    // entry for the address: neither is a match.
    device_.tableReadable = false;
    Step();
    device_.tableReadable = true;
    device_.mac.clear();
    Step();
    EXPECT_TRUE(published_.On("qm/m1/di").empty());
    EXPECT_NE(published_.On("qm/m1/status"), std::vector<std::string>{"online"});
    EXPECT_EQ(published_.Failures(), std::vector<std::string>{"MAC_NOT_CHECKED"});
    // A check that passes: online, readings published, the failure cleared.
    device_.mac = "02-11-22-33-44-03";
    Step();
    EXPECT_EQ(published_.On("qm/m1/status").back(), "online");
    EXPECT_EQ(published_.On("qm/m1/di").size(), 1u);
    EXPECT_EQ(published_.Failures().back(), "");
    // And going unreadable again takes it offline at once.
    device_.tableReadable = false;
    Step();
    EXPECT_EQ(published_.On("qm/m1/status").back(), "offline");
    EXPECT_EQ(published_.On("qm/m1/di").size(), 1u);
}

TEST_F(Worker, StopAnswersWaitingCommandsWithoutCarryingThemOut) {
    Make(Module({{ReadingKind::DigitalOutput, 100, std::nullopt}}));
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(Submit(SetDo(1)));
    worker_->Stop();
    EXPECT_FALSE(Submit(SetDo(1)));  // none taken after the stop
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
    ASSERT_TRUE(Submit(late));
    ASSERT_TRUE(Submit(fresh));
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
