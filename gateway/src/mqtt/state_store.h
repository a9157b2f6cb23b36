// What the gateway has to publish, kept between the workers that produce it
// and the connection that sends it.
//
// Retained states (readings, statuses): the latest message of each topic.
// They stay here for good, so that they can be published again after a
// reconnect (a broker that restarted may have lost them); one that has not
// gone out yet waits as its topic's latest value, never in a queue. The
// number of topics is bounded.
//
// Answers to commands (not retained): each one matters, so they wait in
// order, in a queue bounded in length and in bytes whose oldest entry gives
// way.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace qmgw {

// What became of one module's readings after the worker handed them over.
struct DeliveryCount {
    std::atomic<std::uint64_t> sent{0};        // written to the broker's connection
    std::atomic<std::uint64_t> superseded{0};  // replaced by a newer one before they went out
    // Refused before they went out: larger than the broker takes, or
    // retained to a broker without retained messages.
    std::atomic<std::uint64_t> unsendable{0};
};

struct Message {
    Message() = default;
    Message(std::string topic_, std::string payload_, bool retain_, int qos_,
            std::string correlationData_ = "", std::shared_ptr<DeliveryCount> delivery_ = nullptr)
        : topic(std::move(topic_)),
          payload(std::move(payload_)),
          retain(retain_),
          qos(qos_),
          correlationData(std::move(correlationData_)),
          delivery(std::move(delivery_)) {}

    std::string topic;
    std::string payload;
    bool retain = false;
    int qos = 0;
    // MQTT 5 answers to a request: the request's correlation data, echoed.
    std::string correlationData;
    // A reading's module counts: set on readings only.
    std::shared_ptr<DeliveryCount> delivery;
    // Set by the store on a state: which version of its topic this is.
    std::uint64_t serial = 0;
};

class StateStore {
  public:
    StateStore(std::size_t maxTopics, std::size_t maxAnswers, std::size_t maxAnswerBytes)
        : maxTopics_(maxTopics), maxAnswers_(maxAnswers), maxAnswerBytes_(maxAnswerBytes) {}

    // Records a message to be sent, taking its strings over. False when it
    // was dropped (or, for an answer, an older answer gave way) because a
    // bound is reached; a state that was dropped is left as it was.
    bool Record(Message&& message);
    bool Record(const Message& message) { return Record(Message(message)); }

    // Hands everything recorded and not yet taken to `send`: the answers in
    // order, then the states in the order they changed. Handed counts as
    // sent. The states stay here (for the next reconnect): `send` sees them
    // in place, nothing is copied.
    template <typename Send>
    void SendUnsent(Send&& send);

    // The same, as copies.
    std::vector<Message> TakeUnsent();
    // After a reconnect: every retained state (in topic order) and the
    // answers not yet taken. Taken counts as sent. States that went out
    // before come without their `delivery`, so that they are counted once.
    std::vector<Message> TakeAllForReconnect();

    // A reading (the state of `topic` with `serial`) that was handed out but
    // not written before its connection went: it waits again, to go out
    // after the reconnect, when it is still its topic's latest; otherwise it
    // counts as superseded.
    void Unwritten(const std::string& topic, std::uint64_t serial,
                   const std::shared_ptr<DeliveryCount>& delivery);

    // Every retained state (in topic order), taking nothing.
    std::vector<Message> States() const;

    std::size_t Size() const { return states_.size() + answers_.size(); }
    std::size_t UnsentCount() const { return unsentStates_.size() + answers_.size(); }

  private:
    struct State {
        Message message;
        bool waiting = false;  // changed since it was last handed out
    };

    std::size_t maxTopics_;
    std::size_t maxAnswers_;
    std::size_t maxAnswerBytes_;
    std::size_t answerBytes_ = 0;
    std::uint64_t serials_ = 0;
    // Nodes of a map stay where they are: the waiting list points at them.
    std::map<std::string, State> states_;
    std::vector<State*> unsentStates_;  // each once, in the order they changed
    std::deque<Message> answers_;
};

template <typename Send>
void StateStore::SendUnsent(Send&& send) {
    for (const Message& answer : answers_) send(answer);
    answers_.clear();
    answerBytes_ = 0;
    for (State* state : unsentStates_) {
        state->waiting = false;
        send(state->message);
    }
    unsentStates_.clear();
}

}  // namespace qmgw
