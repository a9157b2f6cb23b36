/* A C program that uses Qm_Nio.dll as a Windows caller does: through the
 * public header and the import library. Linking it proves that the import
 * library resolves every declaration (on 32-bit: the __stdcall names that the
 * compiler asks for). Run, it checks that the DLL binds the same functions by
 * name and by ordinal, and that the version text arrives; it touches no
 * network. Exit status 0 when everything holds. */
#include <windows.h>

#include <stdio.h>
#include <string.h>

#include "Qm_Nio.h"

typedef int(QM_NIO_CALL* VersionFunction)(char* text, int size);

int main(void) {
    /* Every export, by its header declaration, in ordinal order: taking each
     * address makes the linker resolve all 24 through the import library.
     * (An imported address is no constant, so the table is a local one.) */
    const struct {
        const char* name;
        void (*imported)(void);
    } kExports[] = {
#define QM_EXPORT(name) {#name, (void (*)(void))name}
        QM_EXPORT(Qm_7608_AD_Set_OffsetBinary),
        QM_EXPORT(Qm_7608_AD_Get),
        QM_EXPORT(Qm_7608_AD_Get_MultiChannel),
        QM_EXPORT(Qm_7608_AD_Set_Range),
        QM_EXPORT(Qm_7608_AD_Set_ScanSpeed),
        QM_EXPORT(Qm_7608_AD_Set_ChannelInterval),
        QM_EXPORT(Qm_7608_AD_Set_NumOfSampling),
        QM_EXPORT(Qm_7204_DA_Set_OffsetBinary),
        QM_EXPORT(Qm_7204_DA_Set_MultiChannel),
        QM_EXPORT(Qm_7204_DA_Set),
        QM_EXPORT(Qm_7204_DA_Get_MultiChannel),
        QM_EXPORT(Qm_7204_DA_Get),
        QM_EXPORT(Qm_IO_Set_Do),
        QM_EXPORT(Qm_IO_Get_Do),
        QM_EXPORT(Qm_IO_Get_Di),
        QM_EXPORT(Qm_Set_IPAddress),
        QM_EXPORT(Qm_Get_IPAddress),
        QM_EXPORT(Qm_7x30_Get_Di),
        QM_EXPORT(Qm_7x30_Get_Do),
        QM_EXPORT(Qm_7x30_Set_Do),
        QM_EXPORT(Qm_Open),
        QM_EXPORT(Qm_Close),
        QM_EXPORT(Qm_Get_Firm_Version),
        QM_EXPORT(Qm_Get_Dll_Version),
#undef QM_EXPORT
    };
    int failures = 0;
    HMODULE dll = GetModuleHandleA("Qm_Nio.dll");
    if (dll == NULL) {
        printf("Qm_Nio.dll is not loaded\n");
        return 1;
    }
    for (int i = 0; i < 24; ++i) {
        FARPROC byName = GetProcAddress(dll, kExports[i].name);
        FARPROC byOrdinal = GetProcAddress(dll, MAKEINTRESOURCEA(i + 1));
        /* (The imported address may be a thunk of this program; it is not
         * compared, the link has resolved it.) */
        if (byName == NULL || byName != byOrdinal || kExports[i].imported == NULL) {
            printf("ordinal %d: %s does not bind to one function\n", i + 1, kExports[i].name);
            ++failures;
        }
    }
    if (GetProcAddress(dll, MAKEINTRESOURCEA(25)) != NULL) {
        printf("ordinal 25 exists\n");
        ++failures;
    }
    char text[50] = "";
    VersionFunction version =
        (VersionFunction)(void (*)(void))GetProcAddress(dll, MAKEINTRESOURCEA(24));
    if (version == NULL || version(text, (int)sizeof(text)) != RC_OK ||
        strcmp(text, "Qm-Nio.dll Rev:0.97F") != 0) {
        printf("version by ordinal 24: \"%s\"\n", text);
        ++failures;
    }
    if (Qm_Get_Dll_Version(text, (int)sizeof(text)) != RC_OK ||
        strcmp(text, "Qm-Nio.dll Rev:0.97F") != 0) {
        printf("version by import: \"%s\"\n", text);
        ++failures;
    }
    printf("%s\n", failures == 0 ? "the 24 exports bind by name and by ordinal" : "FAILED");
    return failures == 0 ? 0 : 1;
}
