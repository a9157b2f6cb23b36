/* A stand-in for Qm_Nio.dll with the four functions Qm_AddrTool calls, at
 * their ordinals, answering without any network: the version text, an open
 * that succeeds, a read that finds no device, and a write that could not run
 * the arp command. Built twice: with all four, and without ordinal 16. */
#define QM_NIO_STATIC
#include "Qm_Nio.h"

#include <string.h>

int QM_NIO_CALL Qm_Get_Dll_Version(char* text, int size) {
    static const char version[] = "stand-in";
    if (size > (int)sizeof version) size = (int)sizeof version;
    memcpy(text, version, (size_t)size);
    return RC_OK;
}

int QM_NIO_CALL Qm_Open(void) { return RC_OK; }

int QM_NIO_CALL Qm_Get_IPAddress(const char* mac, char* text, int size) {
    (void)mac;
    if (size > 0) text[0] = '\0';
    return RC_DEVICE_NOT_FOUND;
}

int QM_NIO_CALL Qm_Set_IPAddress(const char* mac, const char* ip, int number) {
    (void)mac;
    (void)ip;
    (void)number;
    return RC_ARP_FAILED;
}
