// Digital I/O on the command channel, and the firmware version query.
#include "api/argument_checks.h"
#include "api/copy_text_result.h"
#include "device/commands.h"
#include "link/result_codes.h"

using qm::HostValid;
using qm::InRange;

extern "C" {

QM_NIO_API int QM_NIO_CALL Qm_IO_Set_Do(const char* host, int state) {
    if (!HostValid(host) || !InRange(state, 0, 1)) return RC_BAD_ARGUMENT;
    return qm::IoSetDo(host, state);
}

QM_NIO_API int QM_NIO_CALL Qm_IO_Get_Do(const char* host) {
    if (!HostValid(host)) return RC_BAD_ARGUMENT;
    return qm::IoGetDo(host);
}

QM_NIO_API int QM_NIO_CALL Qm_IO_Get_Di(const char* host) {
    if (!HostValid(host)) return RC_BAD_ARGUMENT;
    return qm::IoGetDi(host);
}

QM_NIO_API int QM_NIO_CALL Qm_Get_Firm_Version(const char* host, char* text, int size) {
    if (!HostValid(host) || size == 0 || text == nullptr) return RC_BAD_ARGUMENT;
    char version[21];
    const int rc = qm::ReadFirmVersion(host, version);
    if (rc != RC_OK) return rc;
    qm::CopyTextResult(text, version, size);
    return RC_OK;
}

}  // extern "C"
