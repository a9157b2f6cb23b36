// Analog output exports (model 7204). Reads write zeros on failure.
#include "api/argument_checks.h"
#include "api/device_call.h"
#include "device/commands.h"

using qm::InRange;

namespace {
// Every read fetches the codes of all outputs.
constexpr int kOutputs = qm::ranges::AO_CHANNEL.high;
}  // namespace

extern "C" {

QM_NIO_API int QM_NIO_CALL Qm_7204_DA_Set_OffsetBinary(const char* host, int mode) {
    qm::DeviceCall call;
    std::uint32_t address = 0;
    if (qm::CheckHostText(host, &address) != 0 || !InRange(mode, qm::ranges::AO_OFFSET_BINARY))
        return RC_BAD_ARGUMENT;
    // The same command as for the 7608; only the range allowed for the mode is taken from the
    // outputs' own limits.
    return qm::SetOffsetBinary(call.link, address, mode);
}

QM_NIO_API int QM_NIO_CALL Qm_7204_DA_Set_MultiChannel(const char* host, int count,
                                                       const short* values) {
    qm::DeviceCall call;
    std::uint32_t address = 0;
    if (qm::CheckHostText(host, &address) != 0 || !InRange(count, qm::ranges::AO_COUNT) ||
        values == nullptr)
        return RC_BAD_ARGUMENT;
    // All values are checked before anything is sent, so a bad one at the end of the array cannot
    // leave some outputs already changed.
    for (int i = 0; i < count; ++i) {
        if (!InRange(values[i], qm::ranges::AO_VALUE)) return RC_BAD_ARGUMENT;
    }
    return qm::DaWriteFirst(call.link, address, count, values);
}

QM_NIO_API int QM_NIO_CALL Qm_7204_DA_Set(const char* host, int channel, short value) {
    qm::DeviceCall call;
    std::uint32_t address = 0;
    if (qm::CheckHostText(host, &address) != 0 || !InRange(channel, qm::ranges::AO_CHANNEL) ||
        !InRange(value, qm::ranges::AO_VALUE)) {
        return RC_BAD_ARGUMENT;
    }
    return qm::DaWriteOne(call.link, address, channel, value);
}

QM_NIO_API int QM_NIO_CALL Qm_7204_DA_Get_MultiChannel(const char* host, int count, short* values) {
    qm::DeviceCall call;
    std::uint32_t address = 0;
    // The zeros on failure belong to failed exchanges only: a refused argument returns here with
    // the caller's cells untouched.
    if (qm::CheckHostText(host, &address) != 0 || !InRange(count, qm::ranges::AO_COUNT) ||
        values == nullptr)
        return RC_BAD_ARGUMENT;
    // DaReadAll is given no count, so the buffer must have room for every output even when fewer
    // are wanted.
    std::uint16_t codes[kOutputs];
    const int rc = qm::DaReadAll(call.link, address, codes);
    // The codes are looked at only after success, as a failed read may leave them unset. The cast
    // keeps the 16 bits, so a code of 0xFFFF arrives as -1.
    for (int i = 0; i < count; ++i) values[i] = rc == RC_OK ? static_cast<short>(codes[i]) : 0;
    return rc;
}

QM_NIO_API int QM_NIO_CALL Qm_7204_DA_Get(const char* host, int channel, short* value) {
    qm::DeviceCall call;
    std::uint32_t address = 0;
    if (qm::CheckHostText(host, &address) != 0 || !InRange(channel, qm::ranges::AO_CHANNEL) ||
        value == nullptr)
        return RC_BAD_ARGUMENT;
    // All outputs are read even for one channel; channel 1 is then codes[0], and the cell becomes
    // 0 if the read fails.
    std::uint16_t codes[kOutputs];
    const int rc = qm::DaReadAll(call.link, address, codes);
    *value = rc == RC_OK ? static_cast<short>(codes[channel - 1]) : 0;
    return rc;
}

}  // extern "C"
