#include "state_store.h"

namespace qmgw {

bool StateStore::Record(const Message& message) {
    if (!message.retain) {
        const bool room = answers_.size() < maxAnswers_;
        if (!room) answers_.pop_front();
        answers_.push_back(message);
        return room;
    }
    auto found = states_.find(message.topic);
    if (found == states_.end()) {
        if (states_.size() >= maxTopics_) return false;
        found = states_.emplace(message.topic, message).first;
    } else {
        found->second = message;
    }
    bool& waiting = unsent_[message.topic];
    if (!waiting) {
        waiting = true;
        unsentStates_.push_back(message.topic);
    }
    return true;
}

std::vector<Message> StateStore::TakeUnsent() {
    std::vector<Message> taken(answers_.begin(), answers_.end());
    answers_.clear();
    for (const std::string& topic : unsentStates_) {
        taken.push_back(states_.at(topic));
        unsent_[topic] = false;
    }
    unsentStates_.clear();
    return taken;
}

std::vector<Message> StateStore::TakeAllForReconnect() {
    std::vector<Message> taken;
    taken.reserve(states_.size() + answers_.size());
    for (const auto& state : states_) taken.push_back(state.second);
    taken.insert(taken.end(), answers_.begin(), answers_.end());
    answers_.clear();
    for (const std::string& topic : unsentStates_) unsent_[topic] = false;
    unsentStates_.clear();
    return taken;
}

}  // namespace qmgw
