// UTF-8, the dialog core's texts, to and from the UTF-16 of the wide-character
// window interfaces. Invalid UTF-8 becomes U+FFFD.
#ifndef QM_ADDRTOOL_WIDETEXT_H
#define QM_ADDRTOOL_WIDETEXT_H

#include <string>

std::wstring WideFromUtf8(const std::string& text);
std::string Utf8FromWide(const std::wstring& text);

#endif
