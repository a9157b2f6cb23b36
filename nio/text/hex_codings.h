// The hex codings of device reply fields and configuration record lines.
// Pure functions.
#pragma once

#include <cstdint>

namespace qm {

std::uint8_t HexTextToByte(const char* p);
int HexTextToWord(const char* p);
void HexByteToText(char* dst, std::uint8_t value);
int NotHexDigit(char ch);
char HexDigitChar(int n);

}  // namespace qm
