// Texts that the library wrote into a caller's buffer.
#ifndef QM_ADDRTOOL_LIBRARYTEXT_H
#define QM_ADDRTOOL_LIBRARYTEXT_H

#include <cstddef>
#include <string>

// Every buffer the utility hands to the library has this size, passed with it.
constexpr int kLibraryTextSize = 50;

// The text up to its NUL; a text that filled the buffer without one is
// taken up to the buffer's end and no further.
std::string TextFromLibrary(const char (&buffer)[kLibraryTextSize]);

#endif
