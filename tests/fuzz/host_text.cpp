// CheckHostText on arbitrary texts. The character and length rules are
// decided here independently; a text that passes them and that the dotted
// parser accepts must be valid, one that fails them must be refused. Texts
// that reach the name lookup only have to give 0 or -1 (the lookup runs in
// the private namespace, where it cannot leave the machine).
#include <arpa/inet.h>

#include <memory>

#include "api/argument_checks.h"
#include "fuzz_support.h"
#include "text/dotted_address.h"

namespace {

constexpr std::size_t kLongestText = 40;

bool AllowedCharacter(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || c == '.';
}

bool PassesCharacterRules(const std::string& text) {
    if (text.empty() || text.size() > 16) return false;
    for (char c : text) {
        if (!AllowedCharacter(c)) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    qmfuzz::RequirePrivateNetwork("host_text");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    qmfuzz::Input input(data, size);
    const std::string text = input.Text(kLongestText);
    const std::unique_ptr<char[]> exact = qmfuzz::ExactCString(text);

    const int result = qm::CheckHostText(exact.get());
    QMFUZZ_CHECK(result == 0 || result == -1, "result %d for \"%s\"", result, text.c_str());
    if (!PassesCharacterRules(text)) {
        QMFUZZ_CHECK(result == -1, "\"%s\" breaks the character rules but was accepted",
                     text.c_str());
    } else if (qm::HasLeadingZeroPart(text.c_str())) {
        QMFUZZ_CHECK(result == -1, "\"%s\" has a part with a leading zero but was accepted",
                     text.c_str());
    } else if (text.find_first_not_of("0123456789.") == std::string::npos) {
        // Digits and dots only: accepted exactly when it is four decimal parts
        // 0-255 without leading zeros, which is what inet_pton reads; the
        // short classic forms ("1.2", "167772161") never pass.
        in_addr address{};
        const bool fourParts = inet_pton(AF_INET, text.c_str(), &address) == 1;
        QMFUZZ_CHECK((result == 0) == fourParts, "\"%s\": result %d, four decimal parts %d",
                     text.c_str(), result, fourParts ? 1 : 0);
    }
    return 0;
}
