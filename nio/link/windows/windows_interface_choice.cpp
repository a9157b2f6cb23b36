// The QM_NIO_INTERFACE variable from the process's environment block, which
// every runtime's putenv and SetEnvironmentVariable update (a C runtime's own
// copy of the environment may lag behind it).
#include "link/platform.h"

#include <windows.h>

namespace qm::platform {

int ReadInterfaceChoice(char* out, int size) {
    if (size < 1) return -1;
    const DWORD length =
        GetEnvironmentVariableA(QM_NIO_INTERFACE_VARIABLE, out, static_cast<DWORD>(size));
    if (length == 0) return -1;  // unset or empty
    // A value that does not fit comes back as the room it needs, NUL
    // included, and out is left undefined: the caller sees the length only.
    if (length >= static_cast<DWORD>(size)) out[0] = '\0';
    return static_cast<int>(length);
}

}  // namespace qm::platform
