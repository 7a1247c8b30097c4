#include "http/cross_site.h"

#include <algorithm>
#include <cctype>
#include <string>

#include "ascii.h"

namespace brindlow::http {
namespace {

// The host part of "host[:port]", brackets of an IPv6 literal kept.
std::string_view hostOnly(std::string_view hostPort) {
  if (hostPort.starts_with('[')) {
    const auto close = hostPort.find(']');
    return close == std::string_view::npos ? hostPort : hostPort.substr(0, close + 1);
  }
  const auto colon = hostPort.rfind(':');
  return colon == std::string_view::npos ? hostPort : hostPort.substr(0, colon);
}

bool isLoopbackHost(std::string_view host) {
  return equalsIgnoreCase(host, "localhost") || host == "127.0.0.1" || host == "[::1]";
}

bool changesState(std::string_view method) {
  return method != "GET" && method != "HEAD" && method != "OPTIONS";
}

// "scheme://host[:port]" -> "host[:port]"; empty text when not of that form.
std::string_view originHostPort(std::string_view origin) {
  const auto sep = origin.find("://");
  if (sep == std::string_view::npos) return {};
  return origin.substr(sep + 3);
}

}  // namespace

bool isLoopbackListenAddr(std::string_view listenAddr) {
  const std::string_view host = hostOnly(listenAddr);
  if (host.empty()) return false;  // all interfaces
  if (host == "[::1]" || equalsIgnoreCase(host, "localhost")) return true;
  return host.starts_with("127.");
}

std::string_view crossSiteRefusal(const Request& req, bool loopbackOnly) {
  const std::string_view host = req.header("Host");
  if (loopbackOnly && !host.empty() && !isLoopbackHost(hostOnly(host))) {
    return "Forbidden: unknown host\n";
  }
  if (!changesState(req.method)) return {};
  const std::string_view site = req.header("Sec-Fetch-Site");
  if (!site.empty()) {
    if (site == "same-origin" || site == "none") return {};
    return "Forbidden: cross-site request\n";
  }
  const std::string_view origin = req.header("Origin");
  if (!origin.empty() && !equalsIgnoreCase(originHostPort(origin), host)) {
    return "Forbidden: cross-origin request\n";
  }
  return {};
}

Handler crossSiteGuard(Handler next, bool loopbackOnly) {
  return [next = std::move(next), loopbackOnly](Response& resp, Request& req) {
    const std::string_view refusal = crossSiteRefusal(req, loopbackOnly);
    if (refusal.empty()) {
      next(resp, req);
      return;
    }
    resp = Response{};
    answerPlainText(resp, 403, std::string(refusal));
  };
}

}  // namespace brindlow::http
