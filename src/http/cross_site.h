// Refuses requests that another web site makes in the user's name.
//
// There are no accounts or cookies, so the usual token scheme has nothing
// to bind to; instead the browser's own provenance headers decide:
//  - a state-changing request (any method but GET, HEAD, OPTIONS) is refused
//    when Sec-Fetch-Site is present and is neither "same-origin" nor "none",
//    or, without Sec-Fetch-Site, when Origin is present and is not this
//    server's own: the request's scheme (https when a trusted proxy says
//    so, Request::https) with the host and port of Host; requests with
//    neither header pass (curl, scripts);
//  - the Host check: when the server listens on a loopback address, a
//    request without a Host, or whose Host is neither a loopback name
//    (localhost, a 127.0.0.0/8 address, [::1]; any port) nor one of the
//    allowed host names, is refused, so a DNS rebinding page cannot reach
//    it; on any other address the same holds for the allowed names once
//    some are configured.
// Refusals answer 403 with a short plain-text reason. The rules need only
// the request head, so they run before any body is read.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "clock.h"
#include "http/service.h"
#include "log.h"

namespace brindlow::http {

// True for exactly "localhost" (any letter case), a dotted quad of four
// decimal octets whose first is 127, and "[::1]".
bool isLoopbackHost(std::string_view host);

// True when "host:port" (or ":port") names a loopback address.
bool isLoopbackListenAddr(std::string_view listenAddr);

struct HostRules {
  // The server listens on a loopback address only.
  bool loopbackOnly = false;
  // The public host names of allowed_hosts ("tracker.example.com"; with
  // ":port" only that port), compared without regard to case.
  std::vector<std::string> allowedHosts;
};

// The reason to refuse the request, or empty text to let it through.
std::string_view crossSiteRefusal(const Request& req, const HostRules& rules);
inline std::string_view crossSiteRefusal(const Request& req, bool loopbackOnly) {
  return crossSiteRefusal(req, HostRules{.loopbackOnly = loopbackOnly, .allowedHosts = {}});
}

// The head check with the rules above. A refused request is answered 403
// and gets its line in the request log on `info` like every other answer.
HeadCheck crossSiteCheck(HostRules rules, const Logger& info, const Clock& clock = systemClock());

}  // namespace brindlow::http
