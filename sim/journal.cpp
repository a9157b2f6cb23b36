#include "journal.h"

namespace devsim {

void SetupReport::Begin() {
  const unsigned seen = sessions + 1;
  *this = SetupReport{};
  sessions = seen;
  state = "open";
}

std::uint64_t Journal::Open(Channel channel) {
  ChannelJournal& journal = channels_[ChannelIndex(channel)];
  ++journal.connections;
  if (journal.requests.size() >= kMaxEntries) journal.requests.pop_front();
  journal.requests.push_back({next_id_, {}});
  return next_id_++;
}

void Journal::Append(Channel channel, std::uint64_t id, std::string_view bytes) {
  auto& requests = channels_[ChannelIndex(channel)].requests;
  // Entries are in id order; a recent connection is near the back.
  for (auto it = requests.rbegin(); it != requests.rend(); ++it) {
    if (it->id == id) {
      it->bytes.append(bytes.data(), bytes.size());
      return;
    }
    if (it->id < id) return;
  }
}

void Journal::Clear() {
  channels_ = {};
  setup_ = SetupReport{};
}

}  // namespace devsim
