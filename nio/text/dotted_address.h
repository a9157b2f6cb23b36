// IPv4 addresses as dotted text, without the platform: the values are kept in
// network byte order (first octet of the text first in memory), as sockets
// take them.
#pragma once

#include <cstdint>

namespace qm {

// All bits set: the value that the classic parser gives for a refused text,
// which makes 255.255.255.255 indistinguishable from an error.
constexpr std::uint32_t kAddressNone = 0xFFFFFFFFu;

// The classic numbers-and-dots forms (a.b.c.d, a.b.c, a.b, a), each part
// decimal and filling the rest of the address when it is the last; a part
// written with a leading zero is refused, so that no text is read as octal
// and reaches another address than the one it shows. kAddressNone on refusal.
std::uint32_t ParseDottedText(const char* text);

// True when a part of the text consists of decimal digits only and starts
// with a 0 followed by more digits ("10.0.0.013"): such a text is meant as an
// address and is refused before anything can read it the old octal way.
bool HasLeadingZeroPart(const char* text);

// Dotted-decimal text of an address into 16 bytes (at most 15 characters + NUL).
void FormatDottedText(std::uint32_t address, char* text16);

}  // namespace qm
