// The binary pin channel (TCP 30704) of the pin I/O models: 9-byte requests,
// 5-byte replies.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "channel.h"
#include "device_state.h"

namespace devsim {

constexpr std::size_t kPinRequestLength = 9;
constexpr unsigned char kPinReadCode = 0x13;
constexpr unsigned char kPinWriteCode = 0x1B;

struct PinAnswer {
    std::string tag;    // "read", "write" or "invalid"
    std::string reply;  // empty for an invalid request
    std::string note;
};

// Answers one complete 9-byte request. A read reports the pin byte; a write
// whose mask (byte 1) holds bit 2 sets the output from bit 2 of byte 5 (the
// inputs cannot be written and are left alone). Any other shape is invalid.
PinAnswer AnswerPinRequest(std::string_view request, DeviceState& state);

class PinSession : public ChannelSession {
  public:
    explicit PinSession(DeviceState& state) : state_(state) {}
    std::vector<SessionOutput> Feed(std::string_view bytes) override;

  private:
    DeviceState& state_;
    std::string pending_;
    bool invalid_ = false;
};

}  // namespace devsim
