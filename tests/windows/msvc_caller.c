/* A caller as an MSVC-family toolchain builds it: compiled by clang for the
 * *-pc-windows-msvc targets and linked by lld-link with its default settings
 * against Qm_Nio.lib. No C runtime exists there, so the program has an entry
 * of its own and uses nothing but the public header: its result is the exit
 * status, 0 when everything holds, otherwise one bit per failed check.
 *
 * Linked, it proves that Qm_Nio.lib resolves all 24 declarations (on 32-bit:
 * the __stdcall names __imp__Qm_Open@0 and so on). Run, it calls the DLL with
 * arguments on the stack and checks what comes back; it sends nothing. */
#include "Qm_Nio.h"

#if defined(_WIN64)
#define ENTRY_CALL
#else
#define ENTRY_CALL __stdcall /* the loader starts the entry as a thread routine */
#endif

typedef int(QM_NIO_CALL* AnyExport)();

static int SameText(const char* a, const char* b, int length) {
    for (int i = 0; i < length; ++i) {
        if (a[i] != b[i]) return 0;
    }
    return 1;
}

int ENTRY_CALL QmCallerEntry(void* unused) {
    (void)unused;
    /* Taking every address makes the linker resolve all 24 imports. */
    static const volatile AnyExport kExports[] = {
        (AnyExport)Qm_7608_AD_Set_OffsetBinary,
        (AnyExport)Qm_7608_AD_Get,
        (AnyExport)Qm_7608_AD_Get_MultiChannel,
        (AnyExport)Qm_7608_AD_Set_Range,
        (AnyExport)Qm_7608_AD_Set_ScanSpeed,
        (AnyExport)Qm_7608_AD_Set_ChannelInterval,
        (AnyExport)Qm_7608_AD_Set_NumOfSampling,
        (AnyExport)Qm_7204_DA_Set_OffsetBinary,
        (AnyExport)Qm_7204_DA_Set_MultiChannel,
        (AnyExport)Qm_7204_DA_Set,
        (AnyExport)Qm_7204_DA_Get_MultiChannel,
        (AnyExport)Qm_7204_DA_Get,
        (AnyExport)Qm_IO_Set_Do,
        (AnyExport)Qm_IO_Get_Do,
        (AnyExport)Qm_IO_Get_Di,
        (AnyExport)Qm_Set_IPAddress,
        (AnyExport)Qm_Get_IPAddress,
        (AnyExport)Qm_7x30_Get_Di,
        (AnyExport)Qm_7x30_Get_Do,
        (AnyExport)Qm_7x30_Set_Do,
        (AnyExport)Qm_Open,
        (AnyExport)Qm_Close,
        (AnyExport)Qm_Get_Firm_Version,
        (AnyExport)Qm_Get_Dll_Version,
    };
    int failures = 0;
    for (int i = 0; i < 24; ++i) {
        if (kExports[i] == 0) failures |= 1;
    }

    char text[50];
    for (int i = 0; i < 50; ++i) text[i] = 'x';
    if (Qm_Get_Dll_Version(text, 50) != RC_OK || !SameText(text, "Qm-Nio.dll Rev:0.97F", 21)) {
        failures |= 2;
    }
    /* A cut copy: five bytes, no NUL, the rest untouched. */
    for (int i = 0; i < 50; ++i) text[i] = 'x';
    if (Qm_Get_Dll_Version(text, 5) != RC_OK || !SameText(text, "Qm-Nixx", 7)) failures |= 4;

    /* Arguments refused before any traffic, through three arguments. */
    short value = 1234;
    if (Qm_7608_AD_Get("10.99.0.2", 9, &value) != RC_BAD_ARGUMENT || value != 1234) failures |= 8;
    if (Qm_Get_IPAddress("00-20-4A-84-FE-4C", text, 15) != RC_BAD_ARGUMENT) failures |= 16;
    if (Qm_Close() != RC_OK) failures |= 32;
    if (Qm_IO_Get_Di("10.99.0.2") != RC_NOT_READY) failures |= 64;
    return failures;
}
