// The health messages: every payload within the documented bound whatever
// the number of modules, faces and refused subscriptions, and the counts
// where the docs say they are.
#include <gtest/gtest.h>

#include <limits>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "mqtt/health_info.h"

namespace {

using qmgw::GatewayHealth;
using qmgw::kHealthPayloadBound;
using qmgw::ModuleHealth;
using qmgw::ModuleStatus;

// A face with a fixed name and fixed counts. GatewayHealth holds faces as pointers, so a test has
// to keep the object alive until the messages are built.
class FakeFace : public qmgw::FaceCountSource {
  public:
    FakeFace(std::string name, std::vector<std::pair<std::string, std::uint64_t>> counts)
        : name_(std::move(name)), counts_(std::move(counts)) {}
    std::string FaceName() const override { return name_; }
    std::vector<std::pair<std::string, std::uint64_t>> Counts() const override { return counts_; }

  private:
    std::string name_;
    std::vector<std::pair<std::string, std::uint64_t>> counts_;
};

// 1797000000000 ms after the Unix epoch is 2026-12-11T14:40:00.000Z, the text the payloads below
// are compared with.
const auto kNow = std::chrono::system_clock::time_point(std::chrono::milliseconds(1797000000000));

// Gives every count its own multiple of base, so two counts swapped in a payload show up as a
// wrong number: base 2 gives 20 polls, 2 late, 4 failed, 6 held, 8 skipped, 10 sent, 12 superseded
// and 14 unsendable. With base 0 the last success stays 0, which the message has to show as null.
ModuleHealth Module(const std::string& name, ModuleStatus status, std::uint64_t base) {
    ModuleHealth m;
    m.name = name;
    m.status = status;
    m.counts.polls = base * 10;
    m.counts.late = base;
    m.counts.failed = base * 2;
    m.counts.held = base * 3;
    m.counts.skipped = base * 4;
    m.counts.lastSuccessMs = base == 0 ? 0 : 1797000000000 + static_cast<std::int64_t>(base);
    m.sent = base * 5;
    m.superseded = base * 6;
    m.unsendable = base * 7;
    return m;
}

TEST(HealthInfo, EveryMessageStaysWithinTheBoundWhateverItCarries) {
    const std::uint64_t huge = std::numeric_limits<std::uint64_t>::max();
    GatewayHealth health;
    health.clientId = "gw";
    health.version = "1.2.0";
    health.started = "2026-12-16T12:00:00.000Z";
    // Counting from 1000 keeps the number four digits long up to 2023, so the names are all
    // different and exactly 64 characters.
    for (int i = 0; i < 1024; ++i) {
        ModuleHealth m =
            Module(std::string(60, 'm') + std::to_string(1000 + i), ModuleStatus::Online, 1);
        m.counts.polls = m.counts.late = m.counts.failed = m.counts.held = m.counts.skipped = huge;
        m.sent = m.superseded = m.unsendable = huge;
        health.modules.push_back(m);
    }
    // A hundred topics of 216 or 217 characters make over 21,000 characters of list; the info
    // message has to shorten it and still give the full count of 100.
    for (int i = 0; i < 100; ++i)
        health.refusedSubscriptions.push_back("plant/" + std::string(200, 'p') + "/m" +
                                              std::to_string(i) + "/do/set");
    std::vector<FakeFace> faces;
    for (int f = 0; f < 6; ++f) {
        std::vector<std::pair<std::string, std::uint64_t>> counts;
        // The number in front makes the twenty names differ; with the count's 20 digits an entry
        // takes over 120 characters.
        for (int c = 0; c < 20; ++c)
            counts.emplace_back(std::to_string(c) + std::string(100, 'c'), huge);
        faces.emplace_back("face" + std::to_string(f), counts);
    }
    // The addresses are taken only after the vector is complete: a later emplace_back could move
    // its elements and leave the pointers dangling.
    for (const FakeFace& face : faces) health.faces.push_back(&face);

    const auto messages = qmgw::HealthMessages(qmgw::Topics("qm"), health, kNow);
    // One info message and one health message for each of the 1024 modules. This is an ASSERT
    // because the lines below index into the list.
    ASSERT_EQ(messages.size(), 1025u);
    for (const auto& message : messages) {
        EXPECT_LE(message.payload.size(), kHealthPayloadBound) << message.topic;
        EXPECT_TRUE(message.retain);
        EXPECT_EQ(message.qos, 1);
    }
    EXPECT_EQ(messages[0].topic, "qm/gateway/gw/info");
    EXPECT_EQ(messages[1].topic, "qm/" + health.modules[0].name + "/health");
    const auto info = nlohmann::json::parse(messages[0].payload);
    EXPECT_EQ(info["truncated"], true) << messages[0].payload;
    EXPECT_EQ(info["subscriptions_refused_count"], 100);
    EXPECT_LE(info["subscriptions_refused"].size(), qmgw::kMaxRefusedListed);
    EXPECT_EQ(info["modules"]["configured"], 1024);
    EXPECT_GE(info["faces"].size(), 1u) << "at least the first face fits";

    // The info message does not grow with the modules.
    GatewayHealth one = health;
    one.modules.resize(1);
    const auto few = qmgw::HealthMessages(qmgw::Topics("qm"), one, kNow);
    // Going from 1 to 1024 modules adds three digits to the configured count and three to the
    // online count, six in all, which the allowance of 8 characters covers.
    EXPECT_LE(messages[0].payload.size(), few[0].payload.size() + 8);
}

TEST(HealthInfo, CountsPerModuleAndTotalsPerGateway) {
    GatewayHealth health;
    health.clientId = "gw";
    health.version = "1.2.0";
    health.started = "2026-12-16T12:00:00.000Z";
    health.refusedSubscriptions = {"qm/b/do/set"};
    // Bases 1, 2 and 0 add up to 3, so a summed total below is three times the factor in Module():
    // 10 * 3 = 30 polls, 7 * 3 = 21 unsendable.
    health.modules = {Module("a", ModuleStatus::Online, 1), Module("b", ModuleStatus::Offline, 2),
                      Module("c", ModuleStatus::Unknown, 0)};
    health.modules[0].safeState = qmgw::SafeStateStatus::Applied;
    health.modules[0].safeStateSince = kNow;
    FakeFace mqtt("mqtt", {{"connections", 3}, {"connections_lost", 2}, {"unsendable", 0}});
    health.faces = {&mqtt};
    const auto messages = qmgw::HealthMessages(qmgw::Topics("plant/qm"), health, kNow);
    ASSERT_EQ(messages.size(), 4u);

    const auto info = nlohmann::json::parse(messages[0].payload);
    EXPECT_EQ(messages[0].topic, "plant/qm/gateway/gw/info");
    EXPECT_EQ(info["version"], "1.2.0");
    EXPECT_EQ(info["updated"], "2026-12-11T14:40:00.000Z");
    EXPECT_EQ(info["subscriptions_refused"], nlohmann::json::array({"qm/b/do/set"}));
    EXPECT_EQ(
        info["modules"],
        nlohmann::json(
            {{"configured", 3}, {"online", 1}, {"offline", 1}, {"unknown", 1}, {"safe_state", 1}}));
    const auto& totals = info["totals"];
    EXPECT_EQ(totals["polls"], 30);
    EXPECT_EQ(totals["late"], 3);
    EXPECT_EQ(totals["sent"], 15);
    EXPECT_EQ(totals["superseded"], 18);
    EXPECT_EQ(totals["unsendable"], 21);
    EXPECT_EQ(totals["held"], 9);
    EXPECT_EQ(totals["failed"], 6);
    EXPECT_EQ(totals["skipped"], 12);
    // Not a sum but the latest time of the three: module b, with base 2, succeeded 2 ms after
    // kNow.
    EXPECT_EQ(totals["last_success"], "2026-12-11T14:40:00.002Z");
    EXPECT_EQ(info["faces"],
              nlohmann::json::parse(
                  R"({"mqtt": {"connections": 3, "connections_lost": 2, "unsendable": 0}})"));
    EXPECT_FALSE(info.contains("truncated"));

    EXPECT_EQ(messages[2].topic, "plant/qm/b/health");
    // The whole object is compared, so a key added to or dropped from the health message fails
    // here as well.
    const auto b = nlohmann::json::parse(messages[2].payload);
    EXPECT_EQ(
        b, nlohmann::json::parse(R"({"updated": "2026-12-11T14:40:00.000Z", "polls": 20, "late": 2,
        "sent": 10, "superseded": 12, "unsendable": 14, "held": 6, "failed": 4, "skipped": 8,
        "last_success": "2026-12-11T14:40:00.002Z", "safe_state": null})"));
    EXPECT_EQ(
        nlohmann::json::parse(messages[1].payload)["safe_state"],
        nlohmann::json::parse(R"({"state": "applied", "since": "2026-12-11T14:40:00.000Z"})"));
    EXPECT_TRUE(nlohmann::json::parse(messages[3].payload)["last_success"].is_null());
    EXPECT_EQ(
        qmgw::CountsLine(health.modules[1]),
        "module b: 20 polls (2 late), 10 readings sent to the broker, 12 superseded, 6 held by the "
        "deadband, 4 failed, 8 slots skipped, 14 refused by the broker");
}

}  // namespace
