/*
 * Hashes passwords with libsodium's argon2id after lower-casing them, and checks a typed password
 * the same way. Both paths first need `sodium_ready`. A stored value without the argon2id prefix
 * is never checked and never matches.
 */
#include "data/password.h"

#include <sodium.h>

#include <stdexcept>

namespace corvane::data {
namespace {

inline constexpr unsigned long long kOpsLimit = 2;
inline constexpr std::size_t kMemLimit = 19u * 1024u * 1024u;

// Only ASCII A to Z are folded; other bytes, such as those of UTF-8 letters, stay as they are.
std::string fold_case(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace

bool sodium_ready() {
  // sodium_init is itself safe to call from several threads; a static keeps it to one call.
  static const bool ready = sodium_init() >= 0;
  return ready;
}

std::string hash_password(std::string_view password) {
  if (!sodium_ready()) throw std::runtime_error("libsodium cannot be initialised");
  std::string folded = fold_case(password);
  char out[crypto_pwhash_STRBYTES];
  if (crypto_pwhash_str(out, folded.data(), folded.size(), kOpsLimit, kMemLimit) != 0)
    throw std::runtime_error("Out of memory while hashing a password");
  sodium_memzero(folded.data(), folded.size());
  // The buffer holds a NUL-terminated string, and the return copies it up to that NUL.
  return out;
}

bool is_password_hash(std::string_view stored) { return stored.starts_with("$argon2id$"); }

bool verify_password(std::string_view stored_hash, std::string_view typed) {
  if (!is_password_hash(stored_hash) || !sodium_ready()) return false;
  // The verify call takes a NUL-terminated string, which a string_view does not promise, so the
  // hash is copied.
  std::string hash(stored_hash);
  std::string folded = fold_case(typed);
  bool ok = crypto_pwhash_str_verify(hash.c_str(), folded.data(), folded.size()) == 0;
  sodium_memzero(folded.data(), folded.size());
  return ok;
}

}  // namespace corvane::data
