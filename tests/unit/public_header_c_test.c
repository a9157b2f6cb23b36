/* The public header must compile as C: this file is built by the C compiler. */
#include "Qm_Nio.h"

int qm_header_compiles_as_c(void) {
    char text[50];
    return Qm_Get_Dll_Version(text, (int)sizeof(text)) == RC_OK ? 0 : RC_BAD_ARGUMENT;
}
