// Argument checks (host and hardware address texts) and the hex codings of
// device reply fields and configuration record lines. Pure functions.
#pragma once

#include <cstdint>

namespace qm {

// 0 when the text is a usable host (dotted address, or a name found by the
// lookup, spelled from 0-9, A-F and '.', at most 16 characters), else -1.
int CheckHostText(const char* text);

// 0 and six bytes in text order for "XX-XX-XX-XX-XX-XX" or "XX:XX:XX:XX:XX:XX"
// (upper-case hex); -1 otherwise, with `out` zeroed unless text was null.
int ParseMacText(const char* text, std::uint8_t* out);

std::uint8_t HexTextToByte(const char* p);
int HexTextToWord(const char* p);
void HexByteToText(char* dst, std::uint8_t value);
int NotHexDigit(char ch);
char HexDigitChar(int n);

}  // namespace qm
