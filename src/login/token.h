// Login session tokens: 256 random bits, written as 64 lower-case hex
// digits in the session cookie. The store keeps only a token's BLAKE2b
// hash, so a copy of the store opens no session; looking a session up by
// that hash tells a timing observer nothing about any token.
#pragma once

#include <string>
#include <string_view>

namespace brindlow::login {

inline constexpr std::string_view kSessionCookie = "brindlow_session";

// A new token from libsodium's random source.
std::string newToken();
// True for 64 lower-case hex digits, the form newToken gives.
bool isWellFormedToken(std::string_view token);
// The 256-bit BLAKE2b hash of the token, as 64 hex digits.
std::string tokenHash(std::string_view token);

}  // namespace brindlow::login
