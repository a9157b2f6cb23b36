#include "state_store.h"

namespace qmgw {

bool StateStore::Record(const Message& message, bool sent) {
    auto found = entries_.find(message.topic);
    if (sent && !message.retain) {
        if (found != entries_.end()) entries_.erase(found);
        return true;
    }
    if (found == entries_.end()) {
        if (entries_.size() >= maxTopics_) return false;
        found = entries_.emplace(message.topic, Entry{}).first;
    }
    found->second.message = message;
    found->second.unsent = !sent;
    return true;
}

std::vector<Message> StateStore::TakeUnsent() {
    std::vector<Message> unsent;
    for (auto it = entries_.begin(); it != entries_.end();) {
        if (it->second.unsent) {
            unsent.push_back(it->second.message);
            if (!it->second.message.retain) {
                it = entries_.erase(it);
                continue;
            }
            it->second.unsent = false;
        }
        ++it;
    }
    return unsent;
}

std::vector<Message> StateStore::TakeAllForReconnect() {
    std::vector<Message> all;
    for (auto it = entries_.begin(); it != entries_.end();) {
        all.push_back(it->second.message);
        if (!it->second.message.retain) {
            it = entries_.erase(it);
            continue;
        }
        it->second.unsent = false;
        ++it;
    }
    return all;
}

std::size_t StateStore::UnsentCount() const {
    std::size_t count = 0;
    for (const auto& entry : entries_) count += entry.second.unsent ? 1 : 0;
    return count;
}

}  // namespace qmgw
