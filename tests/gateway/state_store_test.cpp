// What the gateway keeps while the broker is away: the latest message per
// topic, bounded, and every retained state for the next reconnect.
#include <gtest/gtest.h>

#include "state_store.h"

namespace {

using qmgw::Message;
using qmgw::StateStore;

Message Retained(const std::string& topic, const std::string& payload) { return Message{topic, payload, true, 0, ""}; }
Message Answer(const std::string& topic, const std::string& payload) { return Message{topic, payload, false, 1, ""}; }

TEST(StateStore, KeepsOnlyTheLatestUnsentPerTopic) {
    StateStore store(10);
    for (int i = 0; i < 1000; ++i) {
        ASSERT_TRUE(store.Record(Retained("qm/m1/ai", std::to_string(i)), false));
        ASSERT_TRUE(store.Record(Answer("qm/m1/result", std::to_string(i)), false));
    }
    EXPECT_EQ(store.Size(), 2u);
    const auto unsent = store.TakeUnsent();
    ASSERT_EQ(unsent.size(), 2u);
    for (const Message& message : unsent) EXPECT_EQ(message.payload, "999") << message.topic;
    EXPECT_TRUE(store.TakeUnsent().empty());
    // The retained state stays for the next reconnect; the answer is gone.
    const auto again = store.TakeAllForReconnect();
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again[0].topic, "qm/m1/ai");
}

TEST(StateStore, ReconnectBringsEveryRetainedStateAndUnsentAnswer) {
    StateStore store(10);
    store.Record(Retained("qm/m1/status", "online"), true);
    store.Record(Retained("qm/m1/ai", "1"), true);
    store.Record(Retained("qm/m1/ai", "2"), false);
    store.Record(Answer("qm/m1/result", "a"), true);  // went out: not kept
    store.Record(Answer("qm/m2/result", "b"), false);
    const auto all = store.TakeAllForReconnect();
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0].topic, "qm/m1/ai");
    EXPECT_EQ(all[0].payload, "2");
    EXPECT_EQ(all[1].topic, "qm/m1/status");
    EXPECT_EQ(all[2].topic, "qm/m2/result");
    EXPECT_EQ(store.UnsentCount(), 0u);
    EXPECT_EQ(store.TakeAllForReconnect().size(), 2u);
}

TEST(StateStore, TopicsBeyondTheBoundAreDropped) {
    StateStore store(3);
    EXPECT_TRUE(store.Record(Retained("a", "1"), false));
    EXPECT_TRUE(store.Record(Retained("b", "1"), false));
    EXPECT_TRUE(store.Record(Answer("c", "1"), false));
    EXPECT_FALSE(store.Record(Retained("d", "1"), false));
    EXPECT_TRUE(store.Record(Retained("a", "2"), false));  // a known topic still updates
    EXPECT_EQ(store.Size(), 3u);
    store.TakeUnsent();                                     // the answer leaves
    EXPECT_TRUE(store.Record(Retained("d", "1"), false));
}

}  // namespace
