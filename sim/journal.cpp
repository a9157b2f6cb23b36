#include "journal.h"

#include <algorithm>

namespace devsim {

void SetupReport::Begin() {
    const unsigned seen = sessions + 1;
    *this = SetupReport{};
    sessions = seen;
    state = "open";
}

namespace {

void DropOldest(ChannelJournal& journal) {
    journal.kept_bytes -= journal.requests.front().bytes.size();
    journal.requests.pop_front();
}

}  // namespace

std::uint64_t Journal::Open(Channel channel) {
    ChannelJournal& journal = channels_[ChannelIndex(channel)];
    ++journal.connections;
    if (journal.requests.size() >= kMaxEntries) DropOldest(journal);
    journal.requests.push_back({next_id_, {}, 0});
    return next_id_++;
}

void Journal::Append(Channel channel, std::uint64_t id, std::string_view bytes) {
    ChannelJournal& journal = channels_[ChannelIndex(channel)];
    auto& requests = journal.requests;
    // Entries are in id order; a recent connection is near the back.
    for (auto it = requests.rbegin(); it != requests.rend(); ++it) {
        if (it->id < id) return;
        if (it->id != id) continue;
        const std::size_t room = kMaxRequestBytes - it->bytes.size();
        const std::size_t kept = std::min(room, bytes.size());
        it->bytes.append(bytes.data(), kept);
        it->not_kept += bytes.size() - kept;
        journal.kept_bytes += kept;
        // Older entries make room; the one just written (the newest at the
        // back, in the usual case) stays.
        while (journal.kept_bytes > kMaxChannelBytes && requests.front().id != id)
            DropOldest(journal);
        return;
    }
}

void Journal::Clear() {
    channels_ = {};
    setup_ = SetupReport{};
}

}  // namespace devsim
