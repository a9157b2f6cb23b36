/*
 * Reads QM_NIO_INTERFACE from the process environment afresh on each call.
 */
#include "InterfaceChoice.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <cstdlib>
#endif

std::string InterfaceChoiceText() {
#if defined(_WIN32)
    wchar_t wide[256];
    const DWORD length = GetEnvironmentVariableW(L"QM_NIO_INTERFACE", wide, 256);
    // A value of 256 or more characters does not fit with its NUL and counts as unset.
    if (length == 0 || length >= 256) return std::string();
    // This call only measures; length excludes the NUL, so size does too.
    const int size = WideCharToMultiByte(CP_UTF8, 0, wide, static_cast<int>(length), nullptr, 0,
                                         nullptr, nullptr);
    std::string text(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
    if (size > 0) {
        WideCharToMultiByte(CP_UTF8, 0, wide, static_cast<int>(length), &text[0], size, nullptr,
                            nullptr);
    }
    return text;
#else
    const char* value = std::getenv("QM_NIO_INTERFACE");
    // A std::string must not be built from null.
    return value ? value : "";
#endif
}
