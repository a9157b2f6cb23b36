// Address exports: find a module's address by its hardware address, and give
// it a new one. Both work on the subnet found by Qm_Open.
#include "api/argument_checks.h"
#include "api/copy_text_result.h"
#include "api/device_call.h"
#include "module/discovery.h"
#include "module/ip_assignment.h"
#include "text/dotted_address.h"

using qm::InRange;

extern "C" {

QM_NIO_API int QM_NIO_CALL Qm_Get_IPAddress(const char* mac, char* text, int size) {
    qm::DeviceCall call;
    std::uint8_t wanted[6];
    if (qm::ParseMacText(mac, wanted) != 0 || size < 16 || text == nullptr) return RC_BAD_ARGUMENT;
    text[0] = '\0';
    if (!call.admission.admitted()) return RC_NOT_READY;

    char sender[16] = {};
    const int rc = qm::FindModuleAddress(call.link, call.admission.broadcast(), wanted, sender);
    if (rc == RC_OK) qm::CopyTextResult(text, sender, size);
    return rc;
}

QM_NIO_API int QM_NIO_CALL Qm_Set_IPAddress(const char* mac, const char* ip, int number) {
    qm::DeviceCall call;
    std::uint8_t parsedMac[6];
    if (qm::ParseMacText(mac, parsedMac) != 0) return RC_BAD_ARGUMENT;
    if (!InRange(number, qm::ranges::MODULE_NUMBER) || ip == nullptr) return RC_BAD_ARGUMENT;
    // The new address must be written as an address in four parts, not a
    // name (so no lookup runs), and be a host's address.
    std::uint32_t address = 0;
    if (!qm::ParseDottedText(ip, &address) || address == qm::kAddressNone) return RC_BAD_ARGUMENT;
    // Like every export, the arguments first, then whether the library is open.
    if (!call.admission.admitted()) return RC_NOT_READY;
    if (!qm::FitsSubnet(address, call.admission.broadcast())) return RC_NOT_IN_SUBNET;
    return qm::AssignAddress(call.link, mac, address, number, call.admission.chosenInterface());
}

}  // extern "C"
