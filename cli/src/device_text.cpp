/*
 * Escapes a text in one pass over its bytes, so that a zero byte is shown as well and does not end
 * it.
 */
#include "device_text.h"

#include <cstdio>

namespace qmnio {

std::string shownDeviceText(const std::string& bytes) {
    std::string shown;
    for (char c : bytes) {
        // Where char is signed, bytes from 0x80 up would otherwise be negative.
        const unsigned char byte = static_cast<unsigned char>(c);
        if (byte == '\\') {
            shown += "\\\\";
        } else if (byte >= 0x20 && byte < 0x7F) {
            shown += c;
        } else {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\x%02X", byte);
            shown += escape;
        }
    }
    return shown;
}

}  // namespace qmnio
