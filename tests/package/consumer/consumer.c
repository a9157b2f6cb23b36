/* An outside program that uses the installed library: prints its version text. */
#include <stdio.h>

#include "Qm_Nio.h"

int main(void) {
    char text[50];
    int rc = Qm_Get_Dll_Version(text, (int)sizeof text);
    if (rc != RC_OK) {
        printf("failed: %d\n", rc);
        return 1;
    }
    printf("%s\n", text);
    return 0;
}
