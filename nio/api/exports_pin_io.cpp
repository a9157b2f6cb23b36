// Pin I/O exports (7x30 models): pin states as values of 0 or more, failures
// as negative result codes.
#include "api/argument_checks.h"
#include "api/device_call.h"
#include "module/pin_io.h"

using qm::InRange;

extern "C" {

QM_NIO_API int QM_NIO_CALL Qm_7x30_Get_Di(const char* host, int which) {
    qm::DeviceCall call;
    std::uint32_t address = 0;
    if (qm::CheckHostText(host, &address) != 0 || !InRange(which, qm::ranges::PIN_INPUT))
        return RC_BAD_ARGUMENT;
    // PinRead delivers both inputs and the output in one exchange, so all three cells are needed
    // whichever is asked for.
    std::uint8_t in1 = 0, in2 = 0, out = 0;
    const int rc = qm::PinRead(call.link, address, &in1, &in2, &out);
    if (rc != RC_OK) return rc;
    if (which == 1) return in1;
    if (which == 2) return in2;
    // Any other value that the range admits returns both inputs in one number, the second with
    // weight 2: in1 = 0 and in2 = 1 give 2.
    return in1 + 2 * in2;
}

QM_NIO_API int QM_NIO_CALL Qm_7x30_Get_Do(const char* host) {
    qm::DeviceCall call;
    std::uint32_t address = 0;
    if (qm::CheckHostText(host, &address) != 0) return RC_BAD_ARGUMENT;
    std::uint8_t in1 = 0, in2 = 0, out = 0;
    // The inputs come along with the output and are dropped.
    const int rc = qm::PinRead(call.link, address, &in1, &in2, &out);
    if (rc != RC_OK) return rc;
    return out;
}

QM_NIO_API int QM_NIO_CALL Qm_7x30_Set_Do(const char* host, int state) {
    qm::DeviceCall call;
    std::uint32_t address = 0;
    if (qm::CheckHostText(host, &address) != 0 || !InRange(state, qm::ranges::PIN_STATE))
        return RC_BAD_ARGUMENT;
    return qm::PinWrite(call.link, address, 0, 0, state);
}

}  // extern "C"
