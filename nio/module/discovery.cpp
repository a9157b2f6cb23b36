#include "module/discovery.h"

#include <cstring>

#include "link/session.h"

namespace qm {
namespace {

constexpr std::uint8_t kQuery[4] = {0x00, 0x00, 0x00, 0xF6};
constexpr int kReplyLength = 30;
constexpr int kMacOffset = 24;
constexpr int kDatagramArea = 100;
constexpr int kPauseAfterQueryMs = 50;
constexpr int kPauseAfterReplyMs = 100;

}  // namespace

int SendDiscoveryQuery(const char* broadcast) {
    const int rc = UdpSendTo(broadcast, DISCOVERY_PORT, kQuery, sizeof(kQuery));
    platform::PauseMilliseconds(kPauseAfterQueryMs);
    return rc;
}

int ReceiveDiscoveryReply(const std::uint8_t* wanted, char* sender, std::uint8_t* matched) {
    std::uint8_t datagram[kDatagramArea];
    const int rc = UdpReceiveFrom(datagram, kDatagramArea, kReplyLength, sender);
    if (rc == RC_OK) {
        *matched = std::memcmp(datagram + kMacOffset, wanted, 6) == 0 ? 1 : 0;
        platform::PauseMilliseconds(kPauseAfterReplyMs);
        return RC_OK;
    }
    if (rc == RC_UDP_TIMEOUT) UdpClose();
    return rc;
}

int FindModuleAddress(const char* broadcast, const std::uint8_t* wanted, char* sender) {
    int rc = SendDiscoveryQuery(broadcast);
    if (rc != RC_OK) return rc;
    for (;;) {
        std::uint8_t matched = 0;
        rc = ReceiveDiscoveryReply(wanted, sender, &matched);
        if (rc == RC_UDP_TIMEOUT) return RC_DEVICE_NOT_FOUND;
        if (rc != RC_OK) {
            UdpClose();
            return rc;
        }
        if (matched) {
            UdpClose();
            return RC_OK;
        }
    }
}

}  // namespace qm
