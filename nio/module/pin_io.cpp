/*
 * Reads and sets a module's three pin bits, one request and one reply for each call. PinRead and
 * PinWrite fill a request from a constant pattern and hand it to PinExchange, which opens, sends,
 * receives and closes on the caller's Link. The first step that does not give RC_OK ends the
 * exchange, and its code goes back to the caller unchanged.
 */
#include "module/pin_io.h"

#include <cstring>

namespace qm {
namespace {

constexpr int kRequestLength = 9;
constexpr int kReplyLength = 5;
constexpr int kReplyArea = 100;
constexpr std::uint8_t kReadRequest[kRequestLength] = {0x13, 0, 0, 0, 0, 0, 0, 0, 0};
constexpr std::uint8_t kWriteRequest[kRequestLength] = {0x1B, 0x07, 0, 0, 0, 0, 0, 0, 0};

}  // namespace

int PinExchange(Link& link, std::uint32_t address, const std::uint8_t* request,
                std::uint8_t* reply) {
    int rc = TcpOpen(link, address, PIN_PORT);
    if (rc != RC_OK) return rc;
    rc = TcpSend(link, request, kRequestLength);
    if (rc != RC_OK) return rc;
    rc = TcpReceiveReply(link, reply, kReplyLength);
    if (rc != RC_OK) return rc;
    return TcpClose(link);
}

int PinRead(Link& link, std::uint32_t address, std::uint8_t* in1, std::uint8_t* in2,
            std::uint8_t* out) {
    std::uint8_t request[kRequestLength];
    std::memcpy(request, kReadRequest, sizeof(request));
    // Cleared so that a reply ended early by a 0x0D reads as zeros behind it.
    std::uint8_t reply[kReplyArea] = {};
    const int rc = PinExchange(link, address, request, reply);
    if (rc != RC_OK) return rc;
    if (reply[0] != kReadRequest[0]) return RC_DEVICE_BAD_REPLY;
    *in1 = reply[1] & 0x01;
    *in2 = (reply[1] >> 1) & 0x01;
    *out = (reply[1] >> 2) & 0x01;
    return RC_OK;
}

int PinWrite(Link& link, std::uint32_t address, int bit0, int bit1, int bit2) {
    std::uint8_t request[kRequestLength];
    std::memcpy(request, kWriteRequest, sizeof(request));
    // Callers pass 0 or 1, since nothing is masked here: 1, 0, 1 gives 1 | 0 | 4 = 0x05.
    request[5] = static_cast<std::uint8_t>(bit0 | (bit1 << 1) | (bit2 << 2));
    std::uint8_t reply[kReplyArea];
    return PinExchange(link, address, request, reply);
}

}  // namespace qm
