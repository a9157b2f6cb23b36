// Analog output exports (model 7204). Reads write zeros on failure.
#include "api/argument_checks.h"
#include "device/commands.h"
#include "link/result_codes.h"

using qm::HostValid;
using qm::InRange;

namespace {
constexpr int kOutputs = 4;
constexpr int kLowestValue = -2048;
constexpr int kHighestValue = 4095;
}  // namespace

extern "C" {

QM_NIO_API int QM_NIO_CALL Qm_7204_DA_Set_OffsetBinary(const char* host, int mode) {
    if (!HostValid(host) || !InRange(mode, 0, 1)) return RC_BAD_ARGUMENT;
    return qm::SetOffsetBinary(host, mode);
}

QM_NIO_API int QM_NIO_CALL Qm_7204_DA_Set_MultiChannel(const char* host, int count, const short* values) {
    if (!HostValid(host) || !InRange(count, 1, kOutputs) || values == nullptr) return RC_BAD_ARGUMENT;
    for (int i = 0; i < count; ++i) {
        if (!InRange(values[i], kLowestValue, kHighestValue)) return RC_BAD_ARGUMENT;
    }
    std::int16_t all[kOutputs] = {};
    if (count < kOutputs) {
        // The write command always carries four codes: channels the caller did
        // not name are sent back as the device reports them, so they keep
        // their output instead of dropping to zero.
        std::uint16_t current[kOutputs];
        const int rc = qm::DaReadAll(host, current);
        if (rc != RC_OK) return rc;
        for (int i = count; i < kOutputs; ++i) all[i] = static_cast<std::int16_t>(current[i] & 0x0FFF);
    }
    for (int i = 0; i < count; ++i) all[i] = values[i];
    return qm::DaWriteAll(host, all);
}

QM_NIO_API int QM_NIO_CALL Qm_7204_DA_Set(const char* host, int channel, short value) {
    if (!HostValid(host) || !InRange(channel, 1, kOutputs) ||
        !InRange(value, kLowestValue, kHighestValue)) {
        return RC_BAD_ARGUMENT;
    }
    return qm::DaWriteOne(host, channel, value);
}

QM_NIO_API int QM_NIO_CALL Qm_7204_DA_Get_MultiChannel(const char* host, int count, short* values) {
    if (!HostValid(host) || !InRange(count, 1, kOutputs) || values == nullptr) return RC_BAD_ARGUMENT;
    std::uint16_t codes[kOutputs];
    const int rc = qm::DaReadAll(host, codes);
    for (int i = 0; i < count; ++i) values[i] = rc == RC_OK ? static_cast<short>(codes[i]) : 0;
    return rc;
}

QM_NIO_API int QM_NIO_CALL Qm_7204_DA_Get(const char* host, int channel, short* value) {
    if (!HostValid(host) || !InRange(channel, 1, kOutputs) || value == nullptr) return RC_BAD_ARGUMENT;
    std::uint16_t codes[kOutputs];
    const int rc = qm::DaReadAll(host, codes);
    *value = rc == RC_OK ? static_cast<short>(codes[channel - 1]) : 0;
    return rc;
}

}  // extern "C"
