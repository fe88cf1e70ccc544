#pragma once

#include <string>
#include <string_view>

namespace corvane::data {

// Passwords are compared without regard to letter case, so the hash is taken of the
// password in lower case: argon2id (libsodium), 2 passes over 19 MiB.
std::string hash_password(std::string_view password);
// True for a stored value written by hash_password; anything else is a clear-text password
// left by another program of the suite.
bool is_password_hash(std::string_view stored);
// Checks a typed password against a stored hash; false for a value that is not a hash.
bool verify_password(std::string_view stored_hash, std::string_view typed);

// Initialises libsodium once for the process; false when it cannot be used.
bool sodium_ready();

}  // namespace corvane::data
