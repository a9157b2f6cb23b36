// What waits between the workers and the broker: the latest state per topic
// (bounded, kept for the next reconnect) and every answer, in order (bounded).
#include <gtest/gtest.h>

#include "mqtt/state_store.h"

namespace {

using qmgw::Message;
using qmgw::StateStore;

Message State(const std::string& topic, const std::string& payload) {
    return Message{topic, payload, true, 0, ""};
}
Message Answer(const std::string& topic, const std::string& payload) {
    return Message{topic, payload, false, 1, ""};
}

std::vector<std::string> Texts(const std::vector<Message>& messages) {
    std::vector<std::string> texts;
    for (const Message& m : messages) texts.push_back(m.topic + "=" + m.payload);
    return texts;
}

TEST(StateStore, StatesKeepOnlyTheLatestAnswersKeepEveryOne) {
    StateStore store(10, 100, 1 << 20);
    for (int i = 0; i < 1000; ++i) ASSERT_TRUE(store.Record(State("qm/m1/ai", std::to_string(i))));
    store.Record(Answer("qm/m1/result", "first"));
    store.Record(State("qm/m1/status", "online"));
    store.Record(Answer("qm/m1/result", "second"));
    EXPECT_EQ(Texts(store.TakeUnsent()),
              (std::vector<std::string>{"qm/m1/result=first", "qm/m1/result=second", "qm/m1/ai=999",
                                        "qm/m1/status=online"}));
    EXPECT_TRUE(store.TakeUnsent().empty());
    EXPECT_EQ(store.UnsentCount(), 0u);
    // A state that changes again waits again, once.
    store.Record(State("qm/m1/ai", "a"));
    store.Record(State("qm/m1/ai", "b"));
    EXPECT_EQ(Texts(store.TakeUnsent()), std::vector<std::string>{"qm/m1/ai=b"});
}

TEST(StateStore, ReconnectBringsEveryStateAndTheWaitingAnswers) {
    StateStore store(10, 100, 1 << 20);
    store.Record(State("qm/m1/status", "online"));
    store.Record(State("qm/m1/ai", "1"));
    store.Record(Answer("qm/m1/result", "sent"));
    store.TakeUnsent();
    store.Record(State("qm/m1/ai", "2"));
    store.Record(Answer("qm/m2/result", "waiting"));
    EXPECT_EQ(
        Texts(store.TakeAllForReconnect()),
        (std::vector<std::string>{"qm/m1/ai=2", "qm/m1/status=online", "qm/m2/result=waiting"}));
    EXPECT_EQ(store.UnsentCount(), 0u);
    EXPECT_TRUE(store.TakeUnsent().empty());
    // The states stay for the reconnect after that one too.
    EXPECT_EQ(store.TakeAllForReconnect().size(), 2u);
}

TEST(StateStore, BoundsHold) {
    StateStore store(2, 3, 1 << 20);
    EXPECT_TRUE(store.Record(State("a", "1")));
    EXPECT_TRUE(store.Record(State("b", "1")));
    EXPECT_FALSE(store.Record(State("c", "1")));  // a new topic beyond the bound
    EXPECT_TRUE(store.Record(State("a", "2")));   // a known one still updates
    for (int i = 1; i <= 3; ++i) EXPECT_TRUE(store.Record(Answer("r", std::to_string(i))));
    EXPECT_FALSE(store.Record(Answer("r", "4")));  // the oldest answer gives way
    EXPECT_EQ(Texts(store.TakeUnsent()),
              (std::vector<std::string>{"r=2", "r=3", "r=4", "a=2", "b=1"}));
}

TEST(StateStore, AnswersAreBoundedInBytesToo) {
    // Topic "r" (1 byte) + payload + correlation data count.
    StateStore store(2, 100, 40);
    EXPECT_TRUE(store.Record(Message{"r", std::string(9, 'a'), false, 1, "0123456789"}));  // 20
    EXPECT_TRUE(store.Record(Message{"r", std::string(19, 'b'), false, 1, ""}));           // 20
    EXPECT_FALSE(
        store.Record(Message{"r", std::string(9, 'c'), false, 1, ""}));  // the first gives way
    EXPECT_FALSE(store.Record(Message{"r", std::string(40, 'd'), false, 1, ""}));  // alone too big
    const auto taken = store.TakeUnsent();
    ASSERT_EQ(taken.size(), 2u);
    EXPECT_EQ(taken[0].payload, std::string(19, 'b'));
    EXPECT_EQ(taken[1].payload, std::string(9, 'c'));
    // Taken answers free their bytes.
    EXPECT_TRUE(store.Record(Message{"r", std::string(39, 'e'), false, 1, ""}));
}

TEST(StateStore, ReadingsReplacedBeforeTheyWentOutCountAsSuperseded) {
    StateStore store(10, 100, 1 << 20);
    const auto delivery = std::make_shared<qmgw::DeliveryCount>();
    const auto reading = [&](const std::string& payload) {
        return Message{"qm/m1/ai", payload, true, 0, "", delivery};
    };
    store.Record(reading("1"));
    store.Record(reading("2"));  // 1 never went out
    store.Record(reading("3"));  // nor 2
    ASSERT_EQ(store.TakeUnsent().size(), 1u);
    EXPECT_EQ(delivery->superseded, 2u);
    store.Record(reading("4"));  // 3 was taken: 4 supersedes nothing
    EXPECT_EQ(delivery->superseded, 2u);
    // After a reconnect, a state that went out before comes without its
    // count, one still waiting with it: each reading is counted once.
    auto all = store.TakeAllForReconnect();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].delivery, delivery);
    all = store.TakeAllForReconnect();
    EXPECT_EQ(all[0].delivery, nullptr);
}

// A reading that its connection did not take waits again when it is still
// its topic's latest (and then counts once, when it is written after the
// reconnect); one that a newer reading replaced meanwhile is superseded.
TEST(StateStore, ReadingsTheConnectionDidNotTakeWaitAgainOrAreSuperseded) {
    StateStore store(10, 100, 1 << 20);
    const auto delivery = std::make_shared<qmgw::DeliveryCount>();
    const auto reading = [&](const std::string& topic, const std::string& payload) {
        return Message{topic, payload, true, 0, "", delivery};
    };
    store.Record(reading("qm/m1/ai", "1"));
    store.Record(reading("qm/m1/di", "1"));
    const auto handed = store.TakeUnsent();  // to a connection that then goes
    ASSERT_EQ(handed.size(), 2u);
    EXPECT_NE(handed[0].serial, handed[1].serial);
    store.Record(reading("qm/m1/di", "1"));  // a newer reading of di waits (the same value)
    store.Unwritten("qm/m1/ai", handed[0].serial, delivery);
    store.Unwritten("qm/m1/di", handed[1].serial, delivery);
    store.Unwritten("qm/m1/gone", 99, delivery);  // a topic no longer kept
    EXPECT_EQ(delivery->superseded, 2u);
    const auto all = store.TakeAllForReconnect();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].payload, "1");
    EXPECT_EQ(all[0].delivery, delivery) << "the dropped ai reading must be counted when sent";
    EXPECT_EQ(all[1].payload, "1");
    EXPECT_EQ(all[1].delivery, delivery);
}

// The hand-off moves: a reading's payload reaches the sender in the buffer
// the worker filled, also when it replaces an older one, and stays there
// for the next reconnect.
TEST(StateStore, MessagesAreMovedInAndSentInPlace) {
    StateStore store(10, 100, 1 << 20);
    store.Record(State("qm/m1/ai", std::string(200, 'o')));
    Message newer = State("qm/m1/ai", std::string(200, 'n'));
    const char* const buffer = newer.payload.data();
    ASSERT_TRUE(store.Record(std::move(newer)));
    Message answer = Answer("qm/m1/result", std::string(200, 'a'));
    const char* const answerBuffer = answer.payload.data();
    store.Record(std::move(answer));
    std::vector<const char*> seen;
    store.SendUnsent([&](const Message& m) { seen.push_back(m.payload.data()); });
    EXPECT_EQ(seen, (std::vector<const char*>{answerBuffer, buffer}));
    EXPECT_EQ(store.UnsentCount(), 0u);
    const auto states = store.States();
    ASSERT_EQ(states.size(), 1u);
    EXPECT_EQ(states[0].payload, std::string(200, 'n'));
}

}  // namespace
