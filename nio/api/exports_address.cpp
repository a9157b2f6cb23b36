// Address exports: find a module's address by its hardware address, and give
// it a new one. Both work on the subnet found by Qm_Open.
#include "api/argument_checks.h"
#include "api/copy_text_result.h"
#include "link/session.h"
#include "module/discovery.h"
#include "module/ip_assignment.h"

using qm::InRange;

extern "C" {

QM_NIO_API int Qm_Get_IPAddress(const char* mac, char* text, int size) {
    std::uint8_t wanted[6];
    if (qm::ParseMacText(mac, wanted) != 0 || size < 16 || text == nullptr) return RC_BAD_ARGUMENT;
    text[0] = '\0';
    qm::Session& s = qm::TheSession();
    if (s.broadcastText[0] == '\0') return RC_NOT_READY;

    int rc = qm::SendDiscoveryQuery(s.broadcastText);
    if (rc != RC_OK) return rc;
    char sender[16] = {};
    for (;;) {
        std::uint8_t matched = 0;
        rc = qm::ReceiveDiscoveryReply(wanted, sender, &matched);
        if (rc == RC_UDP_TIMEOUT) return RC_DEVICE_NOT_FOUND;
        if (rc != RC_OK) {
            qm::UdpClose();
            return rc;
        }
        if (matched) {
            qm::CopyTextResult(text, sender, size);
            qm::UdpClose();
            return RC_OK;
        }
    }
}

QM_NIO_API int Qm_Set_IPAddress(const char* mac, const char* ip, int number) {
    qm::Session& s = qm::TheSession();
    if (s.broadcastText[0] == '\0') return RC_NOT_READY;
    std::uint8_t parsedMac[6];
    if (qm::ParseMacText(mac, parsedMac) != 0) return RC_BAD_ARGUMENT;
    if (!InRange(number, 0, 32) || ip == nullptr || qm::CheckHostText(ip) != 0) return RC_BAD_ARGUMENT;
    const std::uint32_t address = qm::platform::ParseDottedAddress(ip);
    if (address == qm::platform::kAddressNone) return RC_BAD_ARGUMENT;
    if (!qm::FitsSubnet(address, qm::platform::ParseDottedAddress(s.broadcastText))) {
        return RC_NOT_IN_SUBNET;
    }
    // The command is waited for (bounded) so that the probe below cannot go
    // out before the static entry exists; its outcome is not examined.
    qm::platform::RunArpSetCommand(ip, mac, s.replyTimeout);
    qm::ConnectProbe(ip, qm::ARP_TRIGGER_PORT);
    return qm::SetupExchange(ip, number);
}

}  // extern "C"
