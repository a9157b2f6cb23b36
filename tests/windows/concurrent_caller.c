/* Qm_Nio.dll called from several threads at once, as a Windows program
 * does it: through the public header and the import library. Run under Wine
 * in the host namespace of a bench of three simulated modules by
 * tests/windows/wine_concurrent.sh; module K has hardware address
 * 02-11-22-33-44-0K and the address 10.77.0.(10+K).
 *
 * Each module has two threads of its own at the same time: a writer that
 * sets its analog and digital outputs and reads each value back, and a
 * reader that reads its analog inputs, firmware text and digital input and
 * finds its address by discovery. Every result is checked here; the final
 * outputs each writer leaves (analog output K*100+channel, digital output
 * and output pin K%2) are checked on the simulator side by the script, so
 * that a request that reached the wrong module is seen there too.
 * Exit status 0 when everything holds. */
#include <windows.h>

#include <stdio.h>
#include <string.h>

#include "Qm_Nio.h"

enum { kModules = 3, kRounds = 12, kWaitMs = 180000 };

typedef struct {
    int module; /* 1..kModules */
    char host[16];
    char mac[18];
    volatile LONG failures;
} Module;

static Module modules[kModules];

static void Fail(Module* m, const char* what, int round, int got, int wanted) {
    printf("module %d, round %d: %s gave %d, expected %d\n", m->module, round, what, got, wanted);
    InterlockedIncrement(&m->failures);
}

static void Expect(Module* m, const char* what, int round, int got, int wanted) {
    if (got != wanted) Fail(m, what, round, got, wanted);
}

static DWORD WINAPI Writer(LPVOID argument) {
    Module* m = (Module*)argument;
    for (int round = 0; round < kRounds; ++round) {
        const int channel = round % 4 + 1;
        const short value = (short)(m->module * 1000 + round);
        Expect(m, "Qm_7204_DA_Set", round, Qm_7204_DA_Set(m->host, channel, value), RC_OK);
        short back = -1;
        Expect(m, "Qm_7204_DA_Get", round, Qm_7204_DA_Get(m->host, channel, &back), RC_OK);
        Expect(m, "Qm_7204_DA_Get value", round, back, value);
        const int state = (round + m->module) % 2;
        Expect(m, "Qm_IO_Set_Do", round, Qm_IO_Set_Do(m->host, state), RC_OK);
        Expect(m, "Qm_IO_Get_Do", round, Qm_IO_Get_Do(m->host), state);
        Expect(m, "Qm_7x30_Set_Do", round, Qm_7x30_Set_Do(m->host, state), RC_OK);
        Expect(m, "Qm_7x30_Get_Do", round, Qm_7x30_Get_Do(m->host), state);
    }
    /* What the simulator must hold afterwards. */
    const short final[4] = {(short)(m->module * 100 + 1), (short)(m->module * 100 + 2),
                            (short)(m->module * 100 + 3), (short)(m->module * 100 + 4)};
    Expect(m, "final Qm_7204_DA_Set_MultiChannel", kRounds,
           Qm_7204_DA_Set_MultiChannel(m->host, 4, final), RC_OK);
    Expect(m, "final Qm_IO_Set_Do", kRounds, Qm_IO_Set_Do(m->host, m->module % 2), RC_OK);
    Expect(m, "final Qm_7x30_Set_Do", kRounds, Qm_7x30_Set_Do(m->host, m->module % 2), RC_OK);
    return 0;
}

static DWORD WINAPI Reader(LPVOID argument) {
    Module* m = (Module*)argument;
    for (int round = 0; round < kRounds; ++round) {
        /* At 10 samples the simulator's sums average to the channel number. */
        const int channel = round % 8 + 1;
        short one = -1;
        Expect(m, "Qm_7608_AD_Get", round, Qm_7608_AD_Get(m->host, channel, &one), RC_OK);
        Expect(m, "Qm_7608_AD_Get value", round, one, channel);
        short all[8] = {0};
        Expect(m, "Qm_7608_AD_Get_MultiChannel", round,
               Qm_7608_AD_Get_MultiChannel(m->host, 8, all), RC_OK);
        for (int i = 0; i < 8; ++i)
            Expect(m, "Qm_7608_AD_Get_MultiChannel value", round, all[i], i + 1);
        char text[50] = "";
        Expect(m, "Qm_Get_Firm_Version", round, Qm_Get_Firm_Version(m->host, text, 50), RC_OK);
        Expect(m, "Qm_Get_Firm_Version text", round, strcmp(text, "DEVSIM FW Ver 1.00.0"), 0);
        Expect(m, "Qm_IO_Get_Di", round, Qm_IO_Get_Di(m->host), 0);
        if (round % 4 == 0) {
            char found[50] = "untouched";
            Expect(m, "Qm_Get_IPAddress", round, Qm_Get_IPAddress(m->mac, found, 50), RC_OK);
            Expect(m, "Qm_Get_IPAddress address", round, strcmp(found, m->host), 0);
        }
    }
    return 0;
}

int main(void) {
    int failures = 0;
    if (Qm_Open() != RC_OK) {
        printf("Qm_Open failed\n");
        return 1;
    }
    for (int k = 0; k < kModules; ++k) {
        Module* m = &modules[k];
        m->module = k + 1;
        snprintf(m->host, sizeof m->host, "10.77.0.%d", 11 + k);
        snprintf(m->mac, sizeof m->mac, "02-11-22-33-44-%02X", k + 1);
        if (Qm_7608_AD_Set_NumOfSampling(m->host, 10) != RC_OK) {
            printf("module %d: Qm_7608_AD_Set_NumOfSampling failed\n", m->module);
            return 1;
        }
    }

    HANDLE threads[2 * kModules];
    for (int k = 0; k < kModules; ++k) {
        threads[2 * k] = CreateThread(NULL, 0, Writer, &modules[k], 0, NULL);
        threads[2 * k + 1] = CreateThread(NULL, 0, Reader, &modules[k], 0, NULL);
        if (threads[2 * k] == NULL || threads[2 * k + 1] == NULL) {
            printf("CreateThread failed\n");
            return 1;
        }
    }
    if (WaitForMultipleObjects(2 * kModules, threads, TRUE, kWaitMs) != WAIT_OBJECT_0) {
        printf("the threads did not end within %d ms\n", kWaitMs);
        return 1;
    }
    for (int i = 0; i < 2 * kModules; ++i) CloseHandle(threads[i]);
    Qm_Close();

    for (int k = 0; k < kModules; ++k) failures += (int)modules[k].failures;
    printf("%d threads on %d modules, %d rounds each: %d failures\n", 2 * kModules, kModules,
           kRounds, failures);
    return failures == 0 ? 0 : 1;
}
