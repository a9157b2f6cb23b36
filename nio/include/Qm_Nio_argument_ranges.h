/*
 * Qm_Nio argument ranges: the one table of the numbers each export accepts.
 *
 * Each entry is QM_NIO_ARGUMENT_RANGE(name, low, high, meaning): an argument
 * is accepted from low to high, both included. The exports check their
 * arguments against it; qmnio's validators, the gateway's command parser and
 * its discovery messages, and the Python package's argument rules take their
 * limits from here, and a test fails when one of them drifts. Plain C, one
 * entry a line, so that the Python package can generate its copy from it.
 */
#ifndef QM_NIO_ARGUMENT_RANGES_H
#define QM_NIO_ARGUMENT_RANGES_H

#define QM_NIO_ARGUMENT_RANGES(QM_NIO_ARGUMENT_RANGE) \
    QM_NIO_ARGUMENT_RANGE(AI_CHANNEL, 1, 8, "analog input channel (Qm_7608_AD_Get)") \
    QM_NIO_ARGUMENT_RANGE(AI_COUNT, 1, 8, "analog input channels read at once (Qm_7608_AD_Get_MultiChannel)") \
    QM_NIO_ARGUMENT_RANGE(AI_OFFSET_BINARY, 0, 1, "analog input offset-binary mode (Qm_7608_AD_Set_OffsetBinary)") \
    QM_NIO_ARGUMENT_RANGE(AI_RANGE, 0, 3, "analog input range code (Qm_7608_AD_Set_Range)") \
    QM_NIO_ARGUMENT_RANGE(AI_SCAN_SPEED, 0, 255, "analog input scan speed (Qm_7608_AD_Set_ScanSpeed)") \
    QM_NIO_ARGUMENT_RANGE(AI_CHANNEL_INTERVAL, 1, 255, "analog input channel interval (Qm_7608_AD_Set_ChannelInterval)") \
    QM_NIO_ARGUMENT_RANGE(AI_SAMPLES, 1, 255, "analog input samples summed per channel (Qm_7608_AD_Set_NumOfSampling)") \
    QM_NIO_ARGUMENT_RANGE(AO_CHANNEL, 1, 4, "analog output channel (Qm_7204_DA_Set, Qm_7204_DA_Get)") \
    QM_NIO_ARGUMENT_RANGE(AO_COUNT, 1, 4, "analog output channels at once (Qm_7204_DA_Set_MultiChannel, Qm_7204_DA_Get_MultiChannel)") \
    QM_NIO_ARGUMENT_RANGE(AO_VALUE, -2048, 4095, "analog output code; a negative value adds 4096 (Qm_7204_DA_Set, Qm_7204_DA_Set_MultiChannel)") \
    QM_NIO_ARGUMENT_RANGE(AO_OFFSET_BINARY, 0, 1, "analog output offset-binary mode (Qm_7204_DA_Set_OffsetBinary)") \
    QM_NIO_ARGUMENT_RANGE(DO_STATE, 0, 1, "digital output state (Qm_IO_Set_Do)") \
    QM_NIO_ARGUMENT_RANGE(MODULE_NUMBER, 0, 32, "number written into the module's configuration (Qm_Set_IPAddress)") \
    QM_NIO_ARGUMENT_RANGE(PIN_INPUT, 0, 2, "pin input: 1, 2, or 0 for both (Qm_7x30_Get_Di)") \
    QM_NIO_ARGUMENT_RANGE(PIN_STATE, 0, 1, "output pin state (Qm_7x30_Set_Do)")

#endif /* QM_NIO_ARGUMENT_RANGES_H */
