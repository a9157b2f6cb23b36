// The ASCII command channel (TCP 14001) from the device's side: one request
// line ending in CR, one reply of a fixed length per command.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "channel.h"
#include "device_state.h"

namespace devsim {

// Every reply starts with this 4-byte header; the rejection is "N" and a CR.
inline constexpr std::string_view kCommandHeader = "A00 ";
inline constexpr std::string_view kCommandRejection = "N\r";

struct CommandAnswer {
    std::string tag;  // the command letter, or "?" for an unreadable line
    std::string reply;
    std::string note;  // why a command was rejected; empty when accepted
};

// Answers one request line given without its CR, changing `state` for the
// writing commands. Anything that is not exactly a command of the table, with
// fields of the exact width, upper-case hex and values in range, is rejected.
CommandAnswer AnswerCommand(std::string_view line, DeviceState& state);

class CommandSession : public ChannelSession {
  public:
    explicit CommandSession(DeviceState& state) : state_(state) {}
    std::vector<SessionOutput> Feed(std::string_view bytes) override;

  private:
    DeviceState& state_;
    std::string line_;
};

}  // namespace devsim
