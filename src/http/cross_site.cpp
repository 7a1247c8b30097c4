/*
 * Rules on a request from its head alone: first whether Host names this server, then, for methods
 * that change state, whether the browser's headers show a request of the site's own. Host, Origin,
 * the allowed names and the listen address go through the same few comparison helpers. The ruling
 * is a text, empty to let the request pass, and crossSiteCheck turns any other into a logged 403.
 */
#include "http/cross_site.h"

#include <string>

#include "ascii.h"
#include "http/request_log.h"

namespace brindlow::http {
namespace {

struct Authority {
  std::string_view host;  // an IPv6 literal keeps its brackets
  std::string_view port;  // empty when none was given
};

bool allDigits(std::string_view s) {
  for (const char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// Splits "host[:port]" ("[v6]" for IPv6); false when it is not of that form.
bool splitAuthority(std::string_view text, Authority& out) {
  std::string_view rest;
  if (text.starts_with('[')) {
    const auto close = text.find(']');
    if (close == std::string_view::npos) return false;
    out.host = text.substr(0, close + 1);
    rest = text.substr(close + 1);
  } else {
    // The last colon ends the host, so "localhost:8080" splits as expected, while an IPv6 address
    // without brackets does not come out whole: "::1" gives the host ":" and the port "1".
    const auto colon = text.rfind(':');
    out.host = text.substr(0, colon);
    rest = colon == std::string_view::npos ? std::string_view() : text.substr(colon);
  }
  if (rest.empty()) {
    out.port = {};
    return true;
  }
  // "host:" passes too, with an empty port, as if none had been given.
  if (rest.front() != ':' || !allDigits(rest.substr(1))) return false;
  out.port = rest.substr(1);
  return true;
}

// The scheme's default port may be written or left out.
std::string_view portOrDefault(std::string_view port, bool https) {
  return port.empty() ? (https ? "443" : "80") : port;
}

bool isOctet(std::string_view s) {
  if (s.empty() || s.size() > 3 || !allDigits(s)) return false;
  int value = 0;
  for (const char c : s) value = value * 10 + (c - '0');
  return value <= 255;
}

bool isLoopbackQuad(std::string_view host) {
  for (int i = 0; i < 4; ++i) {
    const auto dot = host.find('.');
    // The first three octets need a dot after them and the fourth must have none, so "127.1" and
    // "127.0.0.1.5" both fail.
    if ((i < 3) == (dot == std::string_view::npos)) return false;
    const std::string_view octet = host.substr(0, dot);
    if (!isOctet(octet) || (i == 0 && octet != "127")) return false;
    host = i < 3 ? host.substr(dot + 1) : std::string_view();
  }
  return true;
}

bool isLoopbackAuthority(std::string_view hostPort) {
  Authority a;
  return splitAuthority(hostPort, a) && isLoopbackHost(a.host);
}

bool changesState(std::string_view method) {
  return method != "GET" && method != "HEAD" && method != "OPTIONS";
}

// Whether the Origin "scheme://host[:port]" names the request's own scheme
// and the same host and port as Host.
bool sameOrigin(std::string_view origin, std::string_view host, bool https) {
  const std::string_view scheme = https ? "https://" : "http://";
  // An Origin of "null" has no scheme and fails here.
  if (!startsWithIgnoreCase(origin, scheme)) return false;
  Authority o;
  Authority h;
  if (!splitAuthority(origin.substr(scheme.size()), o) || !splitAuthority(host, h)) return false;
  return !o.host.empty() && equalsIgnoreCase(o.host, h.host) &&
         portOrDefault(o.port, https) == portOrDefault(h.port, https);
}

bool isAllowedHost(std::string_view hostPort, const std::vector<std::string>& allowed) {
  Authority a;
  if (!splitAuthority(hostPort, a) || a.host.empty()) return false;
  for (const std::string& name : allowed) {
    // The colons of a bracketed IPv6 name belong to the address, so it is compared with the host
    // alone. A name with a port is compared with the whole Host text: "tracker.example.com:8443"
    // does not match a Host without the port.
    const bool withPort = name.find(':') != std::string::npos && !name.starts_with('[');
    if (withPort ? equalsIgnoreCase(hostPort, name) : equalsIgnoreCase(a.host, name)) return true;
  }
  return false;
}

bool hostAccepted(std::string_view host, const HostRules& rules) {
  if (isAllowedHost(host, rules.allowedHosts)) return true;
  if (rules.loopbackOnly) return isLoopbackAuthority(host);
  // Reached when the server listens beyond loopback and no name matched: with no names configured
  // any Host passes, even a missing one.
  return rules.allowedHosts.empty();
}

}  // namespace

bool isLoopbackHost(std::string_view host) {
  return equalsIgnoreCase(host, "localhost") || host == "[::1]" || isLoopbackQuad(host);
}

// ":8080" has an empty host and so does not count as loopback.
bool isLoopbackListenAddr(std::string_view listenAddr) { return isLoopbackAuthority(listenAddr); }

std::string_view crossSiteRefusal(const Request& req, const HostRules& rules) {
  const std::string_view host = req.header("Host");
  if (!hostAccepted(host, rules)) return "Forbidden: unknown host\n";
  if (!changesState(req.method)) return {};
  const std::string_view site = req.header("Sec-Fetch-Site");
  // When present, this header decides alone and Origin is not looked at. "same-site" is refused as
  // well, so a sibling subdomain cannot post here.
  if (!site.empty()) {
    if (site == "same-origin" || site == "none") return {};
    return "Forbidden: cross-site request\n";
  }
  const std::string_view origin = req.header("Origin");
  if (!origin.empty() && !sameOrigin(origin, host, req.https)) return "Forbidden: cross-origin request\n";
  return {};
}

HeadCheck crossSiteCheck(HostRules rules, const Logger& info, const Clock& clock) {
  Handler refuse = logging(
      [rules](Response& resp, Request& req) {
        // Drops whatever was set on the response before the refusal.
        resp = Response{};
        answerPlainText(resp, 403, std::string(crossSiteRefusal(req, rules)));
      },
      info, clock);
  return [rules, refuse = std::move(refuse)](Response& resp, Request& req) {
    if (crossSiteRefusal(req, rules).empty()) return false;
    refuse(resp, req);
    return true;
  };
}

}  // namespace brindlow::http
