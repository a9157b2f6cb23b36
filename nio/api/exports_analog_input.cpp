// Analog input exports (model 7608): checks in their fixed order, then one
// operation. Reads leave the caller's cells untouched on failure.
#include "api/argument_checks.h"
#include "device/commands.h"
#include "link/result_codes.h"

using qm::HostValid;
using qm::InRange;

extern "C" {

QM_NIO_API int QM_NIO_CALL Qm_7608_AD_Set_OffsetBinary(const char* host, int mode) {
    if (!HostValid(host) || !InRange(mode, 0, 1)) return RC_BAD_ARGUMENT;
    return qm::SetOffsetBinary(host, mode);
}

QM_NIO_API int QM_NIO_CALL Qm_7608_AD_Get(const char* host, int channel, short* value) {
    if (!HostValid(host) || !InRange(channel, 1, 8) || value == nullptr) return RC_BAD_ARGUMENT;
    std::int16_t values[8];
    const int rc = qm::AdReadConversion(host, values);
    if (rc == RC_OK) *value = values[channel - 1];
    return rc;
}

QM_NIO_API int QM_NIO_CALL Qm_7608_AD_Get_MultiChannel(const char* host, int count, short* values) {
    if (!HostValid(host) || !InRange(count, 1, 8) || values == nullptr) return RC_BAD_ARGUMENT;
    std::int16_t converted[8];
    const int rc = qm::AdReadConversion(host, converted);
    if (rc == RC_OK) {
        for (int i = 0; i < count; ++i) values[i] = converted[i];
    }
    return rc;
}

QM_NIO_API int QM_NIO_CALL Qm_7608_AD_Set_Range(const char* host, int range) {
    if (!HostValid(host) || !InRange(range, 0, 3)) return RC_BAD_ARGUMENT;
    return qm::AdSetRange(host, range);
}

QM_NIO_API int QM_NIO_CALL Qm_7608_AD_Set_ScanSpeed(const char* host, int speed) {
    if (!HostValid(host) || !InRange(speed, 0, 255)) return RC_BAD_ARGUMENT;
    return qm::AdSetScanSpeed(host, speed);
}

QM_NIO_API int QM_NIO_CALL Qm_7608_AD_Set_ChannelInterval(const char* host, int interval) {
    if (!HostValid(host) || !InRange(interval, 1, 255)) return RC_BAD_ARGUMENT;
    return qm::AdSetChannelInterval(host, interval);
}

QM_NIO_API int QM_NIO_CALL Qm_7608_AD_Set_NumOfSampling(const char* host, int number) {
    if (!HostValid(host) || !InRange(number, 1, 255)) return RC_BAD_ARGUMENT;
    return qm::AdSetNumOfSampling(host, number);
}

}  // extern "C"
