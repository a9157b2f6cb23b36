// The QM_NIO_INTERFACE variable from the process environment.
#include <cstdlib>
#include <cstring>

#include "link/platform.h"

namespace qm::platform {

// The result is the value's full length, not the part kept: with size 4, eth10 stores eth and
// returns 5, so OpenSession can recognise an overlong value. On -1, out stays unwritten.
int ReadInterfaceChoice(char* out, int size) {
    const char* value = std::getenv(QM_NIO_INTERFACE_VARIABLE);
    if (value == nullptr || value[0] == '\0' || size < 1) return -1;
    const std::size_t length = std::strlen(value);
    const std::size_t kept = length < static_cast<std::size_t>(size) ? length : size - 1;
    std::memcpy(out, value, kept);
    out[kept] = '\0';
    return length > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(length);
}

}  // namespace qm::platform
