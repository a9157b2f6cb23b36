/*
 * Buffers outgoing messages in two ways: retained ones as the latest per topic, kept for good, and
 * the others in a first-in, first-out list bounded in count and bytes. `Record` fills both, and
 * the two take methods copy out what waits and mark it as taken. `unsentStates_` holds the waiting
 * topics in order and `unsent_` flags them, so the two must change together.
 */
#include "state_store.h"

namespace qmgw {
namespace {

std::size_t Bytes(const Message& message) {
    return message.topic.size() + message.payload.size() + message.correlationData.size();
}

}  // namespace

// For an answer, false can also mean that it was kept but older ones were dropped to make room.
bool StateStore::Record(const Message& message) {
    if (!message.retain) {
        const std::size_t bytes = Bytes(message);
        if (bytes > maxAnswerBytes_) return false;
        bool room = true;
        while (!answers_.empty() &&
               (answers_.size() >= maxAnswers_ || answerBytes_ + bytes > maxAnswerBytes_)) {
            answerBytes_ -= Bytes(answers_.front());
            answers_.pop_front();
            room = false;
        }
        answers_.push_back(message);
        answerBytes_ += bytes;
        return room;
    }
    auto found = states_.find(message.topic);
    // The lookup creates the flag as false, so a refused topic must have it erased again below.
    bool& waiting = unsent_[message.topic];
    if (found == states_.end()) {
        if (states_.size() >= maxTopics_) {
            unsent_.erase(message.topic);
            return false;
        }
        found = states_.emplace(message.topic, message).first;
    } else {
        // The latest only: one that never went out is superseded.
        if (waiting && found->second.delivery) ++found->second.delivery->superseded;
        found->second = message;
    }
    // A topic that already waits keeps its place, so it is listed once.
    if (!waiting) {
        waiting = true;
        unsentStates_.push_back(message.topic);
    }
    return true;
}

std::vector<Message> StateStore::TakeUnsent() {
    std::vector<Message> taken(answers_.begin(), answers_.end());
    answers_.clear();
    answerBytes_ = 0;
    for (const std::string& topic : unsentStates_) {
        taken.push_back(states_.at(topic));
        unsent_[topic] = false;
    }
    unsentStates_.clear();
    return taken;
}

std::vector<Message> StateStore::States() const {
    std::vector<Message> all;
    all.reserve(states_.size());
    for (const auto& state : states_) all.push_back(state.second);
    return all;
}

std::vector<Message> StateStore::TakeAllForReconnect() {
    std::vector<Message> taken;
    taken.reserve(states_.size() + answers_.size());
    for (const auto& state : states_) {
        taken.push_back(state.second);
        const auto waiting = unsent_.find(state.first);
        // Only the copy loses `delivery`: this state was already taken once, and is merely being
        // repeated.
        if (waiting == unsent_.end() || !waiting->second) taken.back().delivery.reset();
    }
    taken.insert(taken.end(), answers_.begin(), answers_.end());
    answers_.clear();
    answerBytes_ = 0;
    for (const std::string& topic : unsentStates_) unsent_[topic] = false;
    unsentStates_.clear();
    return taken;
}

}  // namespace qmgw
