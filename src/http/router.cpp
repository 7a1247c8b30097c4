#include "http/router.h"

#include <algorithm>
#include <set>

#include "http/html_escape.h"

namespace brindlow::http {
namespace {

// "/a/b/" -> {"a", "b", ""}; "/" -> {""}. The path begins with '/'.
std::vector<std::string_view> splitPath(std::string_view path) {
  std::vector<std::string_view> segments;
  path.remove_prefix(1);
  for (;;) {
    const std::size_t slash = path.find('/');
    segments.push_back(path.substr(0, slash));
    if (slash == std::string_view::npos) return segments;
    path.remove_prefix(slash + 1);
  }
}

bool isWildcard(std::string_view segment) {
  return segment.size() > 2 && segment.front() == '{' && segment.back() == '}';
}

std::string_view wildcardName(std::string_view segment) { return segment.substr(1, segment.size() - 2); }

bool methodMatches(std::string_view routeMethod, std::string_view requestMethod) {
  return routeMethod == requestMethod || (routeMethod == "GET" && requestMethod == "HEAD");
}

// Bytes that may stand unescaped in the path of a Location header.
bool keepsInPath(unsigned char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("-._~!$&'()*+,;=:@/").find(static_cast<char>(c)) != std::string_view::npos;
}

std::string escapePath(std::string_view path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(path.size());
  for (const char ch : path) {
    const auto c = static_cast<unsigned char>(ch);
    if (keepsInPath(c)) {
      out.push_back(ch);
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

void redirect(Response& resp, const Request& req, std::string_view path) {
  std::string location = escapePath(path);
  if (!req.rawQuery.empty()) location += "?" + req.rawQuery;
  resp = Response{};
  resp.status = 301;
  // Only safe methods get the small page; others get an empty body.
  if (req.method == "GET" || req.method == "HEAD") {
    resp.setHeader("Content-Type", "text/html; charset=utf-8");
    resp.body = "<a href=\"" + escapeHtml(location) + "\">Moved Permanently</a>.\n";
  }
  resp.setHeader("Location", std::move(location));
}

// An error answer replaces whatever a handler had started.
void plainError(Response& resp, int status, std::string body) {
  resp = Response{};
  answerPlainText(resp, status, std::move(body));
}

}  // namespace

std::string cleanPath(std::string_view path) {
  std::vector<std::string_view> kept;
  std::string_view rest = path;
  while (!rest.empty()) {
    const std::size_t slash = rest.find('/');
    const std::string_view segment = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    if (segment.empty() || segment == ".") continue;
    if (segment == "..") {
      if (!kept.empty()) kept.pop_back();
      continue;
    }
    kept.push_back(segment);
  }
  std::string out;
  for (const std::string_view segment : kept) {
    out += '/';
    out += segment;
  }
  // A trailing slash is part of the name ("/static/" is not "/static"),
  // except where cleaning has reached the root anyway.
  if (out.empty() || path.ends_with('/')) out += '/';
  return out;
}

void Router::add(std::string method, std::string pattern, Handler handler, Speed speed) {
  Route route;
  route.subtree = pattern.ends_with('/');
  const std::string_view body =
      std::string_view(pattern).substr(0, pattern.size() - (route.subtree ? 1 : 0));
  if (!body.empty()) {
    for (const std::string_view segment : splitPath(body)) route.segments.emplace_back(segment);
  }
  route.method = std::move(method);
  route.pattern = std::move(pattern);
  route.handler = std::move(handler);
  route.speed = speed;
  routes_.push_back(std::move(route));
}

namespace {

// Whether `segments` (of a request path) match a route's pattern.
template <typename Route>
bool matches(const Route& route, const std::vector<std::string_view>& segments) {
  const std::size_t n = route.segments.size();
  // A subtree pattern needs at least one more segment (possibly empty: the
  // path "/static/" is {"static", ""}); an exact one the same number.
  if (route.subtree ? segments.size() <= n : segments.size() != n) return false;
  for (std::size_t i = 0; i < n; ++i) {
    const std::string& p = route.segments[i];
    if (isWildcard(p) ? segments[i].empty() : p != segments[i]) return false;
  }
  return true;
}

// Whether route `a` is more specific than route `b`, both matching one path:
// at the first place they differ, a literal beats a wildcard and any
// segment beats the end of a subtree pattern.
template <typename Route>
bool moreSpecific(const Route& a, const Route& b) {
  const std::size_t common = std::min(a.segments.size(), b.segments.size());
  for (std::size_t i = 0; i < common; ++i) {
    const bool aWild = isWildcard(a.segments[i]);
    const bool bWild = isWildcard(b.segments[i]);
    if (aWild != bWild) return bWild;
  }
  return a.segments.size() > b.segments.size();
}

}  // namespace

const Router::Route* Router::best(std::string_view method, const std::string& path) const {
  const std::vector<std::string_view> segments = splitPath(path);
  const Route* found = nullptr;
  for (const Route& route : routes_) {
    if (!methodMatches(route.method, method) || !matches(route, segments)) continue;
    if (found == nullptr || moreSpecific(route, *found)) found = &route;
  }
  return found;
}

bool Router::isSlow(const Request& req) const {
  // A path that is not canonical gets a redirect, never the handler.
  if (cleanPath(req.path) != req.path) return false;
  const Route* route = best(req.method, req.path);
  return route != nullptr && route->speed == Speed::Slow;
}

void Router::dispatch(Response& resp, Request& req) const {
  const std::string path = cleanPath(req.path);
  const Route* route = best(req.method, path);

  // "/static" where only "/static/" would serve it exactly: send the
  // browser to the folder, so relative links in it resolve.
  if (!path.ends_with('/') && (route == nullptr || route->subtree)) {
    const Route* folder = best(req.method, path + "/");
    if (folder != nullptr && folder->subtree && folder->segments.size() == splitPath(path).size()) {
      redirect(resp, req, path + "/");
      return;
    }
  }
  if (path != req.path) {
    redirect(resp, req, path);
    return;
  }

  if (route != nullptr) {
    req.pathValues.clear();
    const std::vector<std::string_view> segments = splitPath(path);
    for (std::size_t i = 0; i < route->segments.size(); ++i) {
      if (isWildcard(route->segments[i])) {
        req.pathValues.emplace_back(std::string(wildcardName(route->segments[i])),
                                    std::string(segments[i]));
      }
    }
    route->handler(resp, req);
    return;
  }

  std::set<std::string> allowed;
  const std::vector<std::string_view> segments = splitPath(path);
  for (const Route& r : routes_) {
    if (!matches(r, segments)) continue;
    allowed.insert(r.method);
    if (r.method == "GET") allowed.insert("HEAD");
  }
  if (allowed.empty()) {
    plainError(resp, 404, "404 page not found\n");
    return;
  }
  std::string allow;
  for (const std::string& m : allowed) {
    if (!allow.empty()) allow += ", ";
    allow += m;
  }
  plainError(resp, 405, "Method Not Allowed\n");
  resp.setHeader("Allow", std::move(allow));
}

}  // namespace brindlow::http
