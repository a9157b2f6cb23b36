// A text that came from a device (or the library's version text) as qmnio
// shows it, the same in a line for people and in a JSON string: printable
// ASCII as it is, a backslash doubled, every other byte as \xNN. The bytes
// carry no declared encoding, so none is guessed: the form is lossless
// (each byte can be read back) and unambiguous (a device that sends the four
// characters \xC3 shows as \\xC3, the byte 0xC3 as \xC3).
#pragma once

#include <string>

namespace qmnio {

std::string shownDeviceText(const std::string& bytes);

}  // namespace qmnio
