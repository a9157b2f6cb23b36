/* A stand-in for the system's arp.exe in a Wine prefix's system folder. It
 * appends its whole command line, as the starting program wrote it, to
 * C:\arp-calls.txt (one line each), and then behaves as C:\arp-mode.txt says:
 * "fail" exits with 1, "hang" sleeps for a minute, anything else (or no
 * file) exits with 0. Wine's own arp adds no neighbour entry, so the tests
 * check the command line instead and let the bench add the entry. */
#include <windows.h>

#include <stdio.h>
#include <string.h>

int main(void) {
    FILE* calls = fopen("C:\\arp-calls.txt", "ab");
    if (calls != NULL) {
        fputs(GetCommandLineA(), calls);
        fputs("\n", calls);
        fclose(calls);
    }
    char mode[16] = "";
    FILE* modeFile = fopen("C:\\arp-mode.txt", "rb");
    if (modeFile != NULL) {
        size_t n = fread(mode, 1, sizeof(mode) - 1, modeFile);
        mode[n] = '\0';
        fclose(modeFile);
    }
    if (strncmp(mode, "fail", 4) == 0) return 1;
    if (strncmp(mode, "hang", 4) == 0) Sleep(60000);
    return 0;
}
