#include "web/password_hash.h"

#include <crypt.h>

#include <cstring>
#include <memory>

namespace qmgw {
namespace {

// crypt_rn's working area is large (about 32 KiB): on the heap, wiped after.
struct CryptArea {
    crypt_data data{};
    ~CryptArea() { explicit_bzero(&data, sizeof data); }
};

std::string Crypt(const std::string& password, const char* setting) {
    auto area = std::make_unique<CryptArea>();
    const char* out = crypt_rn(password.c_str(), setting, &area->data, sizeof area->data);
    // A failure gives null or a text that starts with '*'.
    if (!out || out[0] == '*') return {};
    return out;
}

// Compares all of both texts, whatever differs first.
bool SameText(const std::string& a, const std::string& b) {
    unsigned char diff = a.size() == b.size() ? 0 : 1;
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

const std::string& DummyHash() {
    static const std::string hash = HashPassword("no user of this name");
    return hash;
}

}  // namespace

std::string HashPassword(const std::string& password) {
    char setting[CRYPT_GENSALT_OUTPUT_SIZE];
    // "$y$": yescrypt; count 0 and no random bytes: libcrypt's default cost
    // and salt from the system's random source.
    if (!crypt_gensalt_rn("$y$", 0, nullptr, 0, setting, sizeof setting)) return {};
    return Crypt(password, setting);
}

bool PasswordMatches(const std::string& password, const std::string& hash) {
    if (hash.empty()) {
        Crypt(password, DummyHash().c_str());
        return false;
    }
    const std::string computed = Crypt(password, hash.c_str());
    return !computed.empty() && SameText(computed, hash);
}

}  // namespace qmgw
