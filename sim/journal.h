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
    std::string bytes;           // what one connection sent (its start), or one datagram
    std::uint64_t not_kept = 0;  // bytes received beyond Journal::kMaxRequestBytes
};

struct ChannelJournal {
    std::uint64_t connections = 0;  // accepted connections; datagrams for discovery
    std::deque<RequestEntry> requests;
    std::size_t kept_bytes = 0;  // sum of requests[].bytes sizes
};

struct SetupReport {
    unsigned sessions = 0;             // setup connections seen since the last reset
    std::string state = "none";        // none, open, done, failed
    std::vector<std::string> records;  // record lines as received, ":" to "\"
    std::vector<std::string> errors;
    std::optional<std::uint32_t> address;  // from record 1
    std::optional<unsigned> number;        // data byte 6 of record 1
    bool applied = false;

    // A new setup connection: forget the previous session, count this one.
    void Begin();
};

class Journal {
  public:
    // A client decides how much it sends, so the record is bounded: each
    // connection keeps its first kMaxRequestBytes and counts the rest, and the
    // oldest entries are dropped beyond kMaxEntries or kMaxChannelBytes kept
    // bytes in one channel. A long manual run or a flood stays small.
    static constexpr std::size_t kMaxEntries = 4096;
    static constexpr std::size_t kMaxRequestBytes = 16 * 1024;
    static constexpr std::size_t kMaxChannelBytes = 1024 * 1024;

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
