// The one password, kept as an Argon2id hash in libsodium's encoded form
// ("$argon2id$v=19$m=...,t=...,p=...$salt$hash"), which carries its own
// salt and cost, so a hash made with other limits still verifies.
//
//   Result<std::string> line = hashPassword("correct horse");
//   bool ok = verifyPassword(line.value(), typed);
#pragma once

#include <string>
#include <string_view>

#include "error.h"

namespace brindlow::login {

// Starts libsodium (once, from any thread); false when it cannot start.
bool initCrypto();

// A new encoded hash with the interactive limits (64 MiB, a fraction of a
// second): a login waits for one verification.
Result<std::string> hashPassword(std::string_view password);

// True when `password` matches `encoded`; false also for a malformed hash.
bool verifyPassword(const std::string& encoded, std::string_view password);

// True for an Argon2id hash in the encoded form that libsodium can verify.
bool isPasswordHash(std::string_view encoded);

}  // namespace brindlow::login
