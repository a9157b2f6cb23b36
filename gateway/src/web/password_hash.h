// Passwords of the web page's users: hashed with yescrypt through libcrypt
// (the system's own password hashing), checked against a users file's hash.
#pragma once

#include <string>

namespace qmgw {

// A new hash of `password` with a fresh random salt at libcrypt's default
// cost; empty when libcrypt cannot make one.
std::string HashPassword(const std::string& password);

// True when `password` gives `hash`. Takes as long for an unknown user when
// called with an empty hash (a hash of the same cost is computed all the
// same), so that the time of a refusal does not tell which names exist.
bool PasswordMatches(const std::string& password, const std::string& hash);

}  // namespace qmgw
