// IPv4 addresses as dotted text, without the platform: the values are kept in
// network byte order (first octet of the text first in memory), as sockets
// take them.
#pragma once

#include <cstdint>

namespace qm {

// All bits set: 255.255.255.255, which is no host's address (the classic
// parser gave this value for a refused text too).
constexpr std::uint32_t kAddressNone = 0xFFFFFFFFu;

// An address written as four decimal parts 0-255 joined by dots, none with a
// leading zero ("10.77.0.11"); the value goes to *address. False, with
// *address untouched, for anything else: the classic short forms ("10.1" for
// 10.0.0.1, "167772161") are refused because they reach other addresses than
// a reader expects (10.77.13 is 10.77.0.13), and a leading zero because the
// classic parser would read the part as octal.
bool ParseDottedText(const char* text, std::uint32_t* address);

// True for a text made only of digits and dots: such a text is meant as an
// address, and when ParseDottedText refuses it, it names no host (it is
// never given to the name lookup, which would read it the classic way).
bool OnlyDigitsAndDots(const char* text);

// True when a part of the text consists of decimal digits only and starts
// with a 0 followed by more digits ("10.0.0.013"): such a text is meant as an
// address and is refused before anything can read it the old octal way.
bool HasLeadingZeroPart(const char* text);

// Dotted-decimal text of an address into 16 bytes (at most 15 characters + NUL).
void FormatDottedText(std::uint32_t address, char* text16);

}  // namespace qm
