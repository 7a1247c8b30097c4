#include "login/password.h"

#include <sodium.h>

namespace brindlow::login {
namespace {

// libsodium declares its pointers non-null, also for no bytes at all; an
// empty view may have none.
const char* bytesOf(std::string_view text) { return text.empty() ? "" : text.data(); }

}  // namespace

bool initCrypto() {
  static const bool started = sodium_init() >= 0;
  return started;
}

Result<std::string> hashPassword(std::string_view password) {
  if (!initCrypto()) return Error::New("libsodium cannot start");
  char out[crypto_pwhash_STRBYTES];
  if (crypto_pwhash_str_alg(out, bytesOf(password), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                            crypto_pwhash_MEMLIMIT_INTERACTIVE, crypto_pwhash_ALG_ARGON2ID13) != 0) {
    return Error::New("out of memory while hashing the password");
  }
  return std::string(out);
}

bool verifyPassword(const std::string& encoded, std::string_view password) {
  if (!initCrypto() || !isPasswordHash(encoded)) return false;
  return crypto_pwhash_str_verify(encoded.c_str(), bytesOf(password), password.size()) == 0;
}

bool isPasswordHash(std::string_view encoded) {
  if (!initCrypto() || !encoded.starts_with("$argon2id$") || encoded.size() >= crypto_pwhash_STRBYTES) {
    return false;
  }
  const std::string text(encoded);
  // -1: not a hash this library can read; 0 or 1: readable, whatever its cost.
  return crypto_pwhash_str_needs_rehash(text.c_str(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                                        crypto_pwhash_MEMLIMIT_INTERACTIVE) != -1;
}

}  // namespace brindlow::login
