/*
 * Broadcasts one query, then compares the hardware address in each reply with the wanted one. The
 * search sends once and loops over receives on the same link, which stays open between replies.
 */
#include "module/discovery.h"

#include <cstring>

namespace qm {
namespace {

constexpr std::uint8_t kQuery[QM_DISCOVERY_QUERY_LENGTH] = {QM_DISCOVERY_QUERY_BYTES};
constexpr int kReplyLength = QM_DISCOVERY_REPLY_LENGTH;
constexpr int kMacOffset = QM_DISCOVERY_REPLY_MAC_OFFSET;
constexpr int kMacLength = QM_DISCOVERY_MAC_LENGTH;
constexpr int kDatagramArea = 100;
constexpr int kPauseAfterQueryMs = 50;
constexpr int kPauseAfterReplyMs = 100;

}  // namespace

int SendDiscoveryQuery(Link& link, std::uint32_t broadcast) {
    const int rc = UdpSendTo(link, broadcast, DISCOVERY_PORT, kQuery, sizeof(kQuery));
    // The pause also runs after a failed send; rc keeps the send's result.
    platform::PauseMilliseconds(kPauseAfterQueryMs);
    return rc;
}

int ReceiveDiscoveryReply(Link& link, const std::uint8_t* wanted, char* sender,
                          std::uint8_t* matched) {
    std::uint8_t datagram[kDatagramArea];
    const int rc = UdpReceiveFrom(link, datagram, kDatagramArea, kReplyLength, sender);
    // matched is written only on this path, so callers set it beforehand.
    if (rc == RC_OK) {
        *matched = std::memcmp(datagram + kMacOffset, wanted, kMacLength) == 0 ? 1 : 0;
        // Foreign replies pause too: a match in fourth place costs 50 + 4 * 100 = 450 ms in
        // pauses.
        platform::PauseMilliseconds(kPauseAfterReplyMs);
        return RC_OK;
    }
    if (rc == RC_UDP_TIMEOUT) UdpClose(link);
    return rc;
}

int FindModuleAddress(Link& link, std::uint32_t broadcast, const std::uint8_t* wanted,
                      char* sender) {
    int rc = SendDiscoveryQuery(link, broadcast);
    if (rc != RC_OK) return rc;
    for (;;) {
        std::uint8_t matched = 0;
        rc = ReceiveDiscoveryReply(link, wanted, sender, &matched);
        // The receive has already closed the link on a timeout; other errors leave that to this
        // loop.
        if (rc == RC_UDP_TIMEOUT) return RC_DEVICE_NOT_FOUND;
        if (rc != RC_OK) {
            UdpClose(link);
            return rc;
        }
        if (matched) {
            UdpClose(link);
            return RC_OK;
        }
    }
}

}  // namespace qm
