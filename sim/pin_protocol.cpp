/*
 * Cuts the bytes of a pin connection into fixed-length requests and answers each one from the
 * DeviceState it was given. PinSession::Feed keeps an incomplete request in pending_ until later
 * bytes finish it, then hands nine bytes to AnswerPinRequest, which reads or changes state.pins
 * and builds the reply. An empty reply means the request was invalid: it ends the session for
 * good, and later bytes are dropped.
 */
#include "pin_protocol.h"

#include "text_codec.h"

namespace devsim {
namespace {

std::string PinReply(unsigned char code, std::uint8_t pins) {
    return std::string{static_cast<char>(code), static_cast<char>(pins), '\0', '\0', '\0'};
}

// Both ends are included, and the caller must make sure that request reaches index last.
bool ZeroBytes(std::string_view request, std::size_t first, std::size_t last) {
    for (std::size_t i = first; i <= last; ++i) {
        if (request[i] != '\0') return false;
    }
    return true;
}

}  // namespace

// Indexes up to byte 8 without checking the length, so the caller must pass nine bytes, as Feed
// does.
PinAnswer AnswerPinRequest(std::string_view request, DeviceState& state) {
    const auto code = static_cast<unsigned char>(request[0]);
    if (code == kPinReadCode) {
        if (!ZeroBytes(request, 1, 8)) return {"invalid", "", "read request with non-zero bytes"};
        return {"read", PinReply(kPinReadCode, state.pins), ""};
    }
    if (code == kPinWriteCode) {
        const auto mask = static_cast<std::uint8_t>(request[1]);
        const auto bits = static_cast<std::uint8_t>(request[5]);
        if (!ZeroBytes(request, 2, 4) || !ZeroBytes(request, 6, 8)) {
            return {"invalid", "", "write request with non-zero bytes outside 1 and 5"};
        }
        // A value bit may be set only where its mask bit is: mask 04 with bits 04 passes, mask 04
        // with bits 01 is refused.
        if ((mask & ~0x07) != 0 || (bits & ~mask) != 0) {
            return {"invalid", "", "write request bits outside the mask 07"};
        }
        std::string note;
        if (mask & kPinOutput) {
            state.pins =
                static_cast<std::uint8_t>((state.pins & ~kPinOutput) | (bits & kPinOutput));
        }
        if (bits & (kPinInput1 | kPinInput2)) note = "input bits in a write request ignored";
        return {"write", PinReply(kPinWriteCode, state.pins), note};
    }
    return {"invalid", "", "unknown request code " + HexField(code, 2)};
}

std::vector<SessionOutput> PinSession::Feed(std::string_view bytes) {
    std::vector<SessionOutput> outputs;
    if (invalid_) return outputs;
    pending_.append(bytes.data(), bytes.size());
    // One call can finish several requests: 20 bytes give two answers and leave 2 bytes pending.
    while (pending_.size() >= kPinRequestLength) {
        std::string request = pending_.substr(0, kPinRequestLength);
        pending_.erase(0, kPinRequestLength);
        PinAnswer answer = AnswerPinRequest(request, state_);
        const bool invalid = answer.reply.empty();
        // An unreadable request leaves the stream out of step, so the module hangs
        // up rather than guess where the next request starts.
        outputs.push_back({answer.tag, request, answer.reply, invalid, answer.note});
        if (invalid) {
            invalid_ = true;
            break;
        }
    }
    return outputs;
}

}  // namespace devsim
