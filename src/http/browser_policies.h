// The browser policies on every answer: a Content-Security-Policy that
// allows this server's own scripts, styles and forms only (no inline
// script or style, no eval, no framing, no <base>), no content sniffing,
// referrers within the site only, a browsing context group of its own, and
// HSTS for answers that went out over HTTPS.
#pragma once

#include <string_view>

#include "http/request.h"

namespace brindlow::http {

inline constexpr std::string_view kContentSecurityPolicy =
    "default-src 'self'; frame-ancestors 'none'; form-action 'self'; base-uri 'none'";

// Sets the policy headers on `resp`; `https`: the request came over HTTPS.
void setBrowserPolicies(Response& resp, bool https);

}  // namespace brindlow::http
