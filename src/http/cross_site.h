// Refuses requests that another web site makes in the user's name.
//
// There are no accounts or cookies, so the usual token scheme has nothing
// to bind to; instead the browser's own provenance headers decide:
//  - a state-changing request (any method but GET, HEAD, OPTIONS) is refused
//    when Sec-Fetch-Site is present and is neither "same-origin" nor "none",
//    or, without Sec-Fetch-Site, when Origin is present and is not this
//    server's own: the scheme http with the host and port of Host; requests
//    with neither header pass (curl, scripts);
//  - when the server listens on a loopback address, a request without a
//    Host, or whose Host is not a loopback name (localhost, a 127.0.0.0/8
//    address, [::1]; any port), is refused, so a DNS rebinding page cannot
//    reach it.
// Refusals answer 403 with a short plain-text reason. The rules need only
// the request head, so they run before any body is read.
#pragma once

#include <string_view>

#include "clock.h"
#include "http/service.h"
#include "log.h"

namespace brindlow::http {

// True for exactly "localhost" (any letter case), a dotted quad of four
// decimal octets whose first is 127, and "[::1]".
bool isLoopbackHost(std::string_view host);

// True when "host:port" (or ":port") names a loopback address.
bool isLoopbackListenAddr(std::string_view listenAddr);

// The reason to refuse the request, or empty text to let it through.
std::string_view crossSiteRefusal(const Request& req, bool loopbackOnly);

// The head check with the rules above. A refused request is answered 403
// and gets its line in the request log on `info` like every other answer.
HeadCheck crossSiteCheck(bool loopbackOnly, const Logger& info, const Clock& clock = systemClock());

}  // namespace brindlow::http
