#include "module/discovery.h"

#include <cstring>

#include "link/session.h"
#include "module/discovery_datagram.h"

namespace qm {
namespace {

constexpr std::uint8_t kQuery[QM_DISCOVERY_QUERY_LENGTH] = {QM_DISCOVERY_QUERY_BYTES};
constexpr int kReplyLength = QM_DISCOVERY_REPLY_LENGTH;
constexpr int kMacOffset = QM_DISCOVERY_REPLY_MAC_OFFSET;
constexpr int kMacLength = QM_DISCOVERY_MAC_LENGTH;
constexpr int kDatagramArea = 100;
static_assert(DISCOVERY_PORT == QM_DISCOVERY_PORT, "one discovery port for the library and the tools");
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
        *matched = std::memcmp(datagram + kMacOffset, wanted, kMacLength) == 0 ? 1 : 0;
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
