// The latest message of every topic the gateway publishes. Retained states
// stay here for good, so that they can be published again after a reconnect
// (a broker that restarted may have lost them); a message that could not be
// sent waits here as the one latest value of its topic, never in a queue.
// The number of topics is bounded: a topic beyond the bound is dropped.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <vector>

namespace qmgw {

struct Message {
    std::string topic;
    std::string payload;
    bool retain = false;
    int qos = 0;
    // MQTT 5 answers to a request: the request's correlation data, echoed.
    std::string correlationData;
};

class StateStore {
public:
    explicit StateStore(std::size_t maxTopics) : maxTopics_(maxTopics) {}

    // Records `message` as its topic's latest; `sent` says whether it went out
    // already. A sent message that is not retained needs no keeping. Returns
    // false when the message was dropped because the bound is reached.
    bool Record(const Message& message, bool sent);

    // Messages recorded but not yet sent, in topic order; they count as sent
    // from now on.
    std::vector<Message> TakeUnsent();
    // After a reconnect: every retained state and every unsent message;
    // everything counts as sent from now on.
    std::vector<Message> TakeAllForReconnect();

    std::size_t Size() const { return entries_.size(); }
    std::size_t UnsentCount() const;

private:
    struct Entry {
        Message message;
        bool unsent = false;
    };
    std::size_t maxTopics_;
    std::map<std::string, Entry> entries_;
};

}  // namespace qmgw
