// The human-readable log: one line per exchange, e.g.
//   14:02:11.204 command 10.77.0.1:40312 > "r\r" < "A00 00000A0A"
// Text channels are shown escaped in quotes, binary channels as hex bytes.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "channel.h"
#include "faults.h"

namespace devsim {

class ExchangeLog {
  public:
    // Writes to `out` (not owned); `quiet` keeps only events and warnings.
    ExchangeLog(std::FILE* out, bool quiet) : out_(out), quiet_(quiet) {}

    // A request and what went back for it, with the fault that shaped it.
    void Exchange(Channel channel, const std::string& peer, const SessionOutput& output,
                  const Delivery& delivery, const std::optional<Fault>& fault);
    // Something that is not a request/reply pair: a connection dropped early, an
    // ignored datagram.
    void Note(Channel channel, const std::string& peer, const std::string& text);
    // Lifecycle and address changes; always written.
    void Event(const std::string& text);

  private:
    void Write(const std::string& line);

    std::FILE* out_;
    bool quiet_;
};

// Bytes as the log shows them for a channel.
std::string ShowBytes(Channel channel, std::string_view bytes);

}  // namespace devsim
