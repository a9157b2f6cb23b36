// Digital I/O on the command channel, and the firmware version query.
#include "api/argument_checks.h"
#include "api/copy_text_result.h"
#include "api/device_call.h"
#include "device/commands.h"

using qm::InRange;

extern "C" {

QM_NIO_API int QM_NIO_CALL Qm_IO_Set_Do(const char* host, int state) {
    qm::DeviceCall call;
    std::uint32_t address = 0;
    if (qm::CheckHostText(host, &address) != 0 || !InRange(state, qm::ranges::DO_STATE))
        return RC_BAD_ARGUMENT;
    return qm::IoSetDo(call.link, address, state);
}

QM_NIO_API int QM_NIO_CALL Qm_IO_Get_Do(const char* host) {
    qm::DeviceCall call;
    std::uint32_t address = 0;
    if (qm::CheckHostText(host, &address) != 0) return RC_BAD_ARGUMENT;
    // State and failure share the one return value, so a caller must check for a result code
    // before using it as a state.
    return qm::IoGetDo(call.link, address);
}

QM_NIO_API int QM_NIO_CALL Qm_IO_Get_Di(const char* host) {
    qm::DeviceCall call;
    std::uint32_t address = 0;
    if (qm::CheckHostText(host, &address) != 0) return RC_BAD_ARGUMENT;
    return qm::IoGetDi(call.link, address);
}

QM_NIO_API int QM_NIO_CALL Qm_Get_Firm_Version(const char* host, char* text, int size) {
    qm::DeviceCall call;
    std::uint32_t address = 0;
    // A size of 1 is allowed, but then only the first character arrives, without a NUL.
    if (qm::CheckHostText(host, &address) != 0 || size < 1 || text == nullptr)
        return RC_BAD_ARGUMENT;
    // ReadFirmVersion is not told the size of this buffer, so the two must be changed together.
    char version[21];
    const int rc = qm::ReadFirmVersion(call.link, address, version);
    // On failure the caller's text is left as it was, not emptied.
    if (rc != RC_OK) return rc;
    qm::CopyTextResult(text, version, size);
    return RC_OK;
}

}  // extern "C"
