// Reading the password for -hash-password: one line from a descriptor
// (standard input), without echo when it is a terminal.
#pragma once

#include <cstdio>
#include <optional>
#include <string>

namespace brindlow::login {

// The line without its line break; none when nothing could be read. On a
// terminal, `prompt` gets "Password: " first and echo is off meanwhile.
std::optional<std::string> readPassword(int fd, std::FILE* prompt);

}  // namespace brindlow::login
