/*
 * Makes session tokens, checks their form and hashes them; random bytes and digests alike go out
 * through hex, so both come out as lower-case digits, two per byte.
 */
#include "login/token.h"

#include <sodium.h>

#include <algorithm>

#include "login/password.h"

namespace brindlow::login {
namespace {

constexpr std::size_t kTokenBytes = 32;

std::string hex(const unsigned char* bytes, std::size_t n) {
  // sodium_bin2hex also writes a terminating zero, so 32 bytes need a buffer of 65; pop_back then
  // drops that zero and leaves 64 digits.
  std::string out(2 * n + 1, '\0');
  sodium_bin2hex(out.data(), out.size(), bytes, n);
  out.pop_back();
  return out;
}

}  // namespace

std::string newToken() {
  (void)initCrypto();
  unsigned char bytes[kTokenBytes];
  randombytes_buf(bytes, sizeof bytes);
  return hex(bytes, sizeof bytes);
}

bool isWellFormedToken(std::string_view token) {
  return token.size() == 2 * kTokenBytes && std::all_of(token.begin(), token.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

std::string tokenHash(std::string_view token) {
  (void)initCrypto();
  unsigned char digest[crypto_generichash_BYTES];
  crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(token.empty() ? "" : token.data()), token.size(),
                     nullptr, 0);
  return hex(digest, sizeof digest);
}

}  // namespace brindlow::login
