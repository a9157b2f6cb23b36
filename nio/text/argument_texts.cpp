/*
 * Judges host texts and hardware address texts by their characters alone; no lookup takes place
 * here.
 */
#include <cstring>

#include "text/argument_texts.h"
#include "text/dotted_address.h"
#include "text/hex_codings.h"
#include "text/host_text_rule.h"

namespace qm {

constexpr int kMacLength = 17;

bool HostSpellingValid(const char* text) {
    if (text == nullptr || text[0] == '\0') return false;
    for (int i = 0; text[i] != '\0'; ++i) {
        if (std::strchr(QM_HOST_TEXT_CHARACTERS, text[i]) == nullptr) return false;
        // i counts from 0, so reaching 16 means a seventeenth character exists.
        if (i >= QM_HOST_TEXT_MAX_LENGTH) return false;
    }
    return !HasLeadingZeroPart(text);
}

int ParseMacText(const char* text, std::uint8_t* out) {
    if (text == nullptr) return -1;
    for (int i = 0; i < 6; ++i) out[i] = 0;

    int length = 0;
    while (length <= kMacLength && text[length] != '\0') ++length;
    if (length != kMacLength) return -1;

    static const int kSeparators[] = {2, 5, 8, 11, 14};
    // The first separator sets the one that all five places must hold, so a mix of '-' and ':' is
    // refused.
    const char separator = text[2];
    if (separator != '-' && separator != ':') return -1;
    for (int pos : kSeparators) {
        if (text[pos] != separator) return -1;
    }
    // All digits are checked before any is decoded, because HexTextToByte accepts any character
    // and a refused text must leave zeros in out.
    for (int i = 0; i < 6; ++i) {
        if (NotHexDigit(text[3 * i]) != 0 || NotHexDigit(text[3 * i + 1]) != 0) return -1;
    }
    for (int i = 0; i < 6; ++i) out[i] = HexTextToByte(text + 3 * i);
    return 0;
}

}  // namespace qm
