// Analog input exports (model 7608): checks in their fixed order, then one
// operation. Reads leave the caller's cells untouched on failure.
#include "api/argument_checks.h"
#include "api/device_call.h"
#include "device/commands.h"

using qm::InRange;

extern "C" {

// The call object comes first and lives until the return, so the admission covers the whole
// exchange. Whether the library is open is not asked here; the link carries that from the
// admission.
QM_NIO_API int QM_NIO_CALL Qm_7608_AD_Set_OffsetBinary(const char* host, int mode) {
    qm::DeviceCall call;
    std::uint32_t address = 0;
    // The host is checked first, so a name may cost a lookup even when the mode then proves out of
    // range.
    if (qm::CheckHostText(host, &address) != 0 || !InRange(mode, qm::ranges::AI_OFFSET_BINARY))
        return RC_BAD_ARGUMENT;
    return qm::SetOffsetBinary(call.link, address, mode);
}

QM_NIO_API int QM_NIO_CALL Qm_7608_AD_Get(const char* host, int channel, short* value) {
    qm::DeviceCall call;
    std::uint32_t address = 0;
    if (qm::CheckHostText(host, &address) != 0 || !InRange(channel, qm::ranges::AI_CHANNEL) ||
        value == nullptr)
        return RC_BAD_ARGUMENT;
    // One conversion delivers all eight channels, so the buffer needs eight cells whichever
    // channel is asked for.
    std::int16_t values[8];
    const int rc = qm::AdReadConversion(call.link, address, values);
    // Channels count from 1: channel 3 is in values[2].
    if (rc == RC_OK) *value = values[channel - 1];
    return rc;
}

QM_NIO_API int QM_NIO_CALL Qm_7608_AD_Get_MultiChannel(const char* host, int count, short* values) {
    qm::DeviceCall call;
    std::uint32_t address = 0;
    if (qm::CheckHostText(host, &address) != 0 || !InRange(count, qm::ranges::AI_COUNT) ||
        values == nullptr)
        return RC_BAD_ARGUMENT;
    // AdReadConversion fills eight cells, while the caller's array need only hold count; hence the
    // buffer in between.
    std::int16_t converted[8];
    const int rc = qm::AdReadConversion(call.link, address, converted);
    if (rc == RC_OK) {
        // Takes the channels from the first on: a count of 3 gives channels 1 to 3.
        for (int i = 0; i < count; ++i) values[i] = converted[i];
    }
    return rc;
}

QM_NIO_API int QM_NIO_CALL Qm_7608_AD_Set_Range(const char* host, int range) {
    qm::DeviceCall call;
    std::uint32_t address = 0;
    if (qm::CheckHostText(host, &address) != 0 || !InRange(range, qm::ranges::AI_RANGE))
        return RC_BAD_ARGUMENT;
    // The range travels as two decimal digits, unlike the other settings here: a value of 10 would
    // be sent as "10", not "0A".
    return qm::AdSetRange(call.link, address, range);
}

QM_NIO_API int QM_NIO_CALL Qm_7608_AD_Set_ScanSpeed(const char* host, int speed) {
    qm::DeviceCall call;
    std::uint32_t address = 0;
    if (qm::CheckHostText(host, &address) != 0 || !InRange(speed, qm::ranges::AI_SCAN_SPEED))
        return RC_BAD_ARGUMENT;
    // Sent as two hexadecimal digits, so a speed of 10 would read "0A".
    return qm::AdSetScanSpeed(call.link, address, speed);
}

QM_NIO_API int QM_NIO_CALL Qm_7608_AD_Set_ChannelInterval(const char* host, int interval) {
    qm::DeviceCall call;
    std::uint32_t address = 0;
    if (qm::CheckHostText(host, &address) != 0 ||
        !InRange(interval, qm::ranges::AI_CHANNEL_INTERVAL))
        return RC_BAD_ARGUMENT;
    return qm::AdSetChannelInterval(call.link, address, interval);
}

QM_NIO_API int QM_NIO_CALL Qm_7608_AD_Set_NumOfSampling(const char* host, int number) {
    qm::DeviceCall call;
    std::uint32_t address = 0;
    if (qm::CheckHostText(host, &address) != 0 || !InRange(number, qm::ranges::AI_SAMPLES))
        return RC_BAD_ARGUMENT;
    // Also hexadecimal: 16 samples would be sent as "10".
    return qm::AdSetNumOfSampling(call.link, address, number);
}

}  // extern "C"
