/*
 * Turns a fixed-size library buffer into a string.
 */
#include "LibraryText.h"

#include <cstring>

std::string TextFromLibrary(const char (&buffer)[kLibraryTextSize]) {
    const void* nul = std::memchr(buffer, '\0', sizeof buffer);
    // "1.2" gives 3; without a NUL it is 50.
    const std::size_t length =
        nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - buffer) : sizeof buffer;
    return std::string(buffer, length);
}
