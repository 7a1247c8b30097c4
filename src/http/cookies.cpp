/*
 * Looks a cookie up by scanning the Cookie headers pair by pair, and formats the login cookie. The
 * value found is a view into the header's text, not a copy, so it is good only as long as that
 * text.
 */
#include "http/cookies.h"

#include <fmt/format.h>

#include "ascii.h"

namespace brindlow::http {

std::string_view cookieValue(const Request& req, std::string_view name) {
  for (const auto& [header, value] : req.headers) {
    if (!equalsIgnoreCase(header, "Cookie")) continue;
    std::string_view rest = value;
    while (!rest.empty()) {
      const auto semicolon = rest.find(';');
      std::string_view pair = rest.substr(0, semicolon);
      rest = semicolon == std::string_view::npos ? std::string_view() : rest.substr(semicolon + 1);
      while (!pair.empty() && (pair.front() == ' ' || pair.front() == '\t')) pair.remove_prefix(1);
      const auto eq = pair.find('=');
      // Cookie names are compared with regard to case, unlike the header's name.
      if (eq == std::string_view::npos || pair.substr(0, eq) != name) continue;
      std::string_view v = pair.substr(eq + 1);
      while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.remove_suffix(1);
      // Strips one pair of enclosing quotes; the size test keeps a lone quote from counting as
      // both.
      if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
      return v;
    }
  }
  return {};
}

std::string setCookieValue(std::string_view name, std::string_view value, int64_t maxAgeSeconds, bool secure) {
  return fmt::format("{}={}; Path=/; Max-Age={}; HttpOnly; SameSite=Strict{}", name, value, maxAgeSeconds,
                     secure ? "; Secure" : "");
}

}  // namespace brindlow::http
