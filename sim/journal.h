// What the module has received, kept so that tests can check what a client
// really sent: the bytes of every connection or datagram per channel, the
// connection counts, and the outcome of the last setup session.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "channel.h"

namespace devsim {

struct RequestEntry {
  std::uint64_t id = 0;
  std::string bytes;   // everything received on one connection, or one datagram
};

struct ChannelJournal {
  std::uint64_t connections = 0;   // accepted connections; datagrams for discovery
  std::deque<RequestEntry> requests;
};

struct SetupReport {
  unsigned sessions = 0;           // setup connections seen since the last reset
  std::string state = "none";      // none, open, done, failed
  std::vector<std::string> records;   // record lines as received, ":" to "\"
  std::vector<std::string> errors;
  std::optional<std::uint32_t> address;   // from record 1
  std::optional<unsigned> number;         // data byte 6 of record 1
  bool applied = false;

  // A new setup connection: forget the previous session, count this one.
  void Begin();
};

class Journal {
 public:
  // Oldest entries are dropped beyond this, so a long manual run stays small.
  static constexpr std::size_t kMaxEntries = 4096;

  // A new connection or datagram; returns the id under which its bytes go.
  std::uint64_t Open(Channel channel);
  void Append(Channel channel, std::uint64_t id, std::string_view bytes);

  const ChannelJournal& Of(Channel channel) const { return channels_[ChannelIndex(channel)]; }
  SetupReport& setup() { return setup_; }
  const SetupReport& setup() const { return setup_; }
  void Clear();

 private:
  std::array<ChannelJournal, kChannelCount> channels_;
  SetupReport setup_;
  std::uint64_t next_id_ = 1;
};

}  // namespace devsim
