#include "http/browser_policies.h"

#include <string>

namespace brindlow::http {

void setBrowserPolicies(Response& resp, bool https) {
  resp.setHeader("Content-Security-Policy", std::string(kContentSecurityPolicy));
  resp.setHeader("X-Content-Type-Options", "nosniff");
  resp.setHeader("Referrer-Policy", "same-origin");
  resp.setHeader("Cross-Origin-Opener-Policy", "same-origin");
  // Only an answer that came over HTTPS may tell the browser to insist on
  // it; over plain HTTP the header would be ignored, or forged.
  if (https) resp.setHeader("Strict-Transport-Security", "max-age=31536000");
}

}  // namespace brindlow::http
