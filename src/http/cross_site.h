// Refuses requests that another web site makes in the user's name.
//
// There are no accounts or cookies, so the usual token scheme has nothing
// to bind to; instead the browser's own provenance headers decide:
//  - a state-changing request (any method but GET, HEAD, OPTIONS) is refused
//    when Sec-Fetch-Site is present and is neither "same-origin" nor "none",
//    or, without Sec-Fetch-Site, when Origin is present and its host:port
//    differs from Host; requests with neither header pass (curl, scripts);
//  - when the server listens on a loopback address, a request whose Host is
//    not localhost, 127.0.0.1 or [::1] (any port) is refused, so a DNS
//    rebinding page cannot reach it.
// Refusals answer 403 with a short plain-text reason.
#pragma once

#include <string_view>

#include "http/request.h"

namespace brindlow::http {

// True when "host:port" (or ":port") names a loopback address.
bool isLoopbackListenAddr(std::string_view listenAddr);

// The reason to refuse the request, or empty text to let it through.
std::string_view crossSiteRefusal(const Request& req, bool loopbackOnly);

// Wraps `next` with the checks above.
Handler crossSiteGuard(Handler next, bool loopbackOnly);

}  // namespace brindlow::http
