/*
 * Keeps the latest state per topic and a bounded queue of answers until they are handed out.
 * Record marks a state as waiting and lists it once; handing out clears both the mark and the list
 * but keeps the state. Unwritten puts a state back if its serial is still current. Nothing here
 * locks, so callers must serialise their calls.
 */
#include "mqtt/state_store.h"

namespace qmgw {
namespace {

std::size_t Bytes(const Message& message) {
    return message.topic.size() + message.payload.size() + message.correlationData.size();
}

}  // namespace

bool StateStore::Record(Message&& message) {
    if (!message.retain) {
        const std::size_t bytes = Bytes(message);
        if (bytes > maxAnswerBytes_) return false;
        bool room = true;
        // With a bound of 100 bytes and answers of 40 and 50 waiting, a new one of 30 pushes out
        // the 40 and is queued, yet the result is false.
        while (!answers_.empty() &&
               (answers_.size() >= maxAnswers_ || answerBytes_ + bytes > maxAnswerBytes_)) {
            answerBytes_ -= Bytes(answers_.front());
            answers_.pop_front();
            room = false;
        }
        answers_.push_back(std::move(message));
        answerBytes_ += bytes;
        return room;
    }
    message.serial = ++serials_;
    // In a steady stream the topic is known: found without a new string,
    // replaced by moving, listed as waiting without one either.
    auto found = states_.find(message.topic);
    if (found == states_.end()) {
        if (states_.size() >= maxTopics_) return false;
        // The key is copied first because the same call moves the message, topic included, into
        // the state.
        std::string topic = message.topic;
        found = states_.emplace(std::move(topic), State{std::move(message), false}).first;
    } else {
        // The latest only: one that never went out is superseded.
        State& state = found->second;
        if (state.waiting && state.message.delivery) ++state.message.delivery->superseded;
        state.message = std::move(message);
    }
    State& state = found->second;
    // A state already waiting keeps its place: A, B, then A again sends the new A before B.
    if (!state.waiting) {
        state.waiting = true;
        unsentStates_.push_back(&state);
    }
    return true;
}

// Must run before TakeAllForReconnect, which then sees the state waiting and keeps its delivery;
// afterwards, the state would be listed and sent a second time.
void StateStore::Unwritten(const std::string& topic, std::uint64_t serial,
                           const std::shared_ptr<DeliveryCount>& delivery) {
    const auto found = states_.find(topic);
    if (found != states_.end() && !found->second.waiting &&
        found->second.message.serial == serial) {
        State& state = found->second;
        state.waiting = true;
        if (!state.message.delivery) state.message.delivery = delivery;
        unsentStates_.push_back(&state);
        return;
    }
    if (delivery) ++delivery->superseded;
}

std::vector<Message> StateStore::TakeUnsent() {
    std::vector<Message> taken;
    taken.reserve(UnsentCount());
    SendUnsent([&taken](const Message& message) { taken.push_back(message); });
    return taken;
}

std::vector<Message> StateStore::States() const {
    std::vector<Message> all;
    all.reserve(states_.size());
    for (const auto& state : states_) all.push_back(state.second.message);
    return all;
}

std::vector<Message> StateStore::TakeAllForReconnect() {
    std::vector<Message> taken;
    taken.reserve(states_.size() + answers_.size());
    for (auto& entry : states_) {
        taken.push_back(entry.second.message);
        // Only the copy loses its delivery, and the mark must be read before the next line clears
        // it.
        if (!entry.second.waiting) taken.back().delivery.reset();
        entry.second.waiting = false;
    }
    for (Message& answer : answers_) taken.push_back(std::move(answer));
    answers_.clear();
    answerBytes_ = 0;
    unsentStates_.clear();
    return taken;
}

}  // namespace qmgw
