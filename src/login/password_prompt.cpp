/*
 * Reads one line byte by byte, so nothing after the line feed is taken from the descriptor, and
 * puts the terminal's saved settings back before returning.
 */
#include "login/password_prompt.h"

#include <termios.h>
#include <unistd.h>

#include <cerrno>

namespace brindlow::login {

std::optional<std::string> readPassword(int fd, std::FILE* prompt) {
  termios saved{};
  const bool terminal = isatty(fd) && tcgetattr(fd, &saved) == 0;
  if (terminal) {
    std::fputs("Password: ", prompt);
    std::fflush(prompt);
    termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    // With echo off, Enter would leave the cursor on the prompt line; this flag still echoes the
    // line feed.
    quiet.c_lflag |= ECHONL;
    (void)tcsetattr(fd, TCSAFLUSH, &quiet);
  }
  std::string line;
  bool any = false;
  for (;;) {
    char c = 0;
    const ssize_t n = ::read(fd, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    any = true;
    if (c == '\n') break;
    line += c;
  }
  if (terminal) (void)tcsetattr(fd, TCSAFLUSH, &saved);
  // An empty line gives an empty string; only end of input or an error before the first byte gives
  // none.
  if (!any) return std::nullopt;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

}  // namespace brindlow::login
