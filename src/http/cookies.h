// Reading the Cookie header and writing the login cookie.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "http/request.h"

namespace brindlow::http {

// The value of the first cookie called `name` in the request's Cookie
// headers ("a=1; b=2"), or empty text when there is none.
std::string_view cookieValue(const Request& req, std::string_view name);

// A Set-Cookie value: HttpOnly, SameSite=Strict, Path=/, Max-Age in
// seconds (0 removes the cookie), and Secure when `secure`.
std::string setCookieValue(std::string_view name, std::string_view value, int64_t maxAgeSeconds, bool secure);

}  // namespace brindlow::http
