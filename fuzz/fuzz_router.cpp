// Path cleaning and pattern matching: cleanPath against a reference cleaner
// (one slash between segments, no dot segments, trailing slash kept), and
// the program's route table against a reference of the matching rules:
// non-canonical paths redirect to their cleaned form, the most specific
// pattern wins, GET answers HEAD, other methods get 405 with Allow, and a
// redirect's Location has its path escaped and nothing that could break
// the header.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>

#include "check.h"
#include "http/form.h"
#include "http/request.h"
#include "http/router.h"

namespace {

using namespace brindlow::http;


struct RouteSpec {
  const char* method;
  const char* pattern;
};

// The program's routes, in the order of registration.
constexpr RouteSpec kRoutes[] = {
    {"GET", "/static/"},
    {"GET", "/"},
    {"GET", "/main"},
    {"GET", "/companies/new"},
    {"GET", "/companies/{id}/edit"},
    {"POST", "/companies"},
    {"POST", "/companies/{id}"},
    {"POST", "/companies/{id}/delete"},
    {"GET", "/assignments/new"},
    {"GET", "/assignments/{id}/edit"},
    {"POST", "/assignments"},
    {"POST", "/assignments/{id}"},
    {"POST", "/assignments/{id}/delete"},
    {"GET", "/tasks/new"},
    {"GET", "/tasks/{id}/edit"},
    {"POST", "/tasks"},
    {"POST", "/tasks/{id}"},
    {"POST", "/tasks/{id}/delete"},
    {"POST", "/sessions/start"},
    {"POST", "/sessions/{id}/stop"},
    {"GET", "/sessions/new"},
    {"GET", "/sessions/{id}/edit"},
    {"POST", "/sessions/manual"},
    {"POST", "/sessions/{id}"},
    {"POST", "/sessions/{id}/delete"},
    {"GET", "/invoice"},
    {"GET", "/invoice/line"},
    {"POST", "/invoice"},
    {"GET", "/settings"},
    {"POST", "/settings"},
    {"GET", "/about"},
    {"GET", "/void"},
};
constexpr int kRouteCount = sizeof(kRoutes) / sizeof(kRoutes[0]);

std::vector<std::string> split(std::string_view path) {
  std::vector<std::string> out;
  size_t start = 1;  // after the leading '/'
  while (start <= path.size()) {
    const size_t slash = path.find('/', start);
    const size_t end = slash == std::string_view::npos ? path.size() : slash;
    out.emplace_back(path.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

std::string referenceClean(std::string_view p) {
  if (p.empty()) return "/";
  std::string rooted = p[0] == '/' ? std::string(p) : "/" + std::string(p);
  std::vector<std::string> kept;
  for (std::string& seg : split(rooted)) {
    if (seg.empty() || seg == ".") continue;
    if (seg == "..") {
      if (!kept.empty()) kept.pop_back();
      continue;
    }
    kept.push_back(std::move(seg));
  }
  std::string out;
  for (const auto& seg : kept) out += "/" + seg;
  if (out.empty()) return "/";
  if (rooted.back() == '/') out += "/";
  return out;
}

struct Match {
  bool matches = false;
  bool exact = false;             // not a subtree pattern
  std::vector<bool> literalAt;    // per pattern segment: literal or wildcard
  size_t prefixSegments = 0;      // subtree patterns: segments before the '/'
};

Match match(std::string_view pattern, std::string_view path) {
  Match m;
  const bool subtree = pattern.size() > 1 && pattern.back() == '/';
  if (pattern == "/") {
    m.matches = true;
    return m;
  }
  std::vector<std::string> pat = split(subtree ? pattern.substr(0, pattern.size() - 1) : pattern);
  std::vector<std::string> segs = split(path);
  if (subtree ? segs.size() <= pat.size() : segs.size() != pat.size()) return m;
  for (size_t i = 0; i < pat.size(); ++i) {
    const bool wildcard = pat[i].size() > 2 && pat[i].front() == '{' && pat[i].back() == '}';
    if (wildcard ? segs[i].empty() : segs[i] != pat[i]) return m;
    m.literalAt.push_back(!wildcard);
  }
  m.matches = true;
  m.exact = !subtree;
  m.prefixSegments = pat.size();
  return m;
}

// True when route a is more specific than route b for the same path.
bool moreSpecific(const Match& a, const Match& b) {
  if (a.exact != b.exact) return a.exact;
  if (!a.exact) return a.prefixSegments > b.prefixSegments;
  for (size_t i = 0; i < a.literalAt.size(); ++i) {
    if (a.literalAt[i] != b.literalAt[i]) return a.literalAt[i];
  }
  return false;
}

// The route the rules choose for a canonical path, or -1.
int chosenRoute(std::string_view method, std::string_view path) {
  const std::string_view lookup = method == "HEAD" ? "GET" : method;
  int best = -1;
  Match bestMatch;
  for (int i = 0; i < kRouteCount; ++i) {
    if (lookup != kRoutes[i].method) continue;
    Match m = match(kRoutes[i].pattern, path);
    if (!m.matches) continue;
    if (best < 0 || moreSpecific(m, bestMatch)) {
      best = i;
      bestMatch = std::move(m);
    }
  }
  return best;
}

std::set<std::string> allowedMethods(std::string_view path) {
  std::set<std::string> out;
  for (const auto& r : kRoutes) {
    if (!match(r.pattern, path).matches) continue;
    out.insert(r.method);
    if (std::string_view(r.method) == "GET") out.insert("HEAD");
  }
  return out;
}

std::vector<std::string> splitList(std::string_view list) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start <= list.size()) {
    size_t comma = list.find(',', start);
    if (comma == std::string_view::npos) comma = list.size();
    std::string_view item = list.substr(start, comma - start);
    while (!item.empty() && item.front() == ' ') item.remove_prefix(1);
    while (!item.empty() && item.back() == ' ') item.remove_suffix(1);
    out.emplace_back(item);
    start = comma + 1;
  }
  return out;
}

const Router& router() {
  static const Router r = [] {
    Router built;
    for (int i = 0; i < kRouteCount; ++i) {
      built.add(kRoutes[i].method, kRoutes[i].pattern,
                [i](Response& resp, Request&) { resp.body = std::to_string(i); });
    }
    return built;
  }();
  return r;
}

// Bytes that a request target can carry on the wire: no controls, no space.
std::string wireTarget(std::string raw) {
  std::string out;
  for (const char c : raw) {
    const auto u = static_cast<unsigned char>(c);
    if (u > 0x20 && u != 0x7f) out.push_back(c);
  }
  return out;
}

void checkCleanPath(std::string_view p) {
  const std::string cleaned = cleanPath(p);
  FUZZ_CHECK(cleaned == referenceClean(p));
  FUZZ_CHECK(cleanPath(cleaned) == cleaned);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  static constexpr const char* kMethods[] = {"GET", "HEAD", "POST", "PUT", "DELETE", "OPTIONS"};
  std::string method = in.ConsumeBool() ? in.PickValueInArray(kMethods)
                                        : in.ConsumeRandomLengthString(8);
  std::string target = wireTarget(in.ConsumeRemainingBytesAsString());
  if (target.empty() || target[0] != '/') target.insert(target.begin(), '/');

  checkCleanPath(target);

  Request req;
  if (!makeRequest(method, target, {}, "", req)) return 0;  // the listener answers 400
  checkCleanPath(req.path);
  const std::string path = req.path;
  const std::string query = req.rawQuery;

  Response resp;
  router().dispatch(resp, req);
  const bool getLike = method == "GET" || method == "HEAD";
  const std::string cleaned = cleanPath(path);

  if (resp.status == 301) {
    const std::string location(resp.header("Location"));
    const size_t q = location.find('?');
    for (size_t i = 0; i < location.size(); ++i) {
      const auto u = static_cast<unsigned char>(location[i]);
      FUZZ_CHECK(u > 0x20 && u != 0x7f);  // nothing that splits or bends the header
      if (i < q) FUZZ_CHECK(u < 0x7f);    // the path escaped to plain ASCII
    }
    std::string decoded;
    FUZZ_CHECK(urlDecode(std::string_view(location).substr(0, q), decoded, false));
    if (decoded == cleaned) {
      FUZZ_CHECK(cleaned != path);
    } else {
      // "/static" (also after cleaning) goes on to the folder "/static/".
      FUZZ_CHECK(decoded == cleaned + "/");
      FUZZ_CHECK(getLike && chosenRoute(method, decoded) == 0);
    }
    if (!query.empty()) FUZZ_CHECK(q != std::string::npos && location.substr(q + 1) == query);
    return 0;
  }
  // A non-canonical path is always redirected for GET and HEAD.
  FUZZ_CHECK(!(getLike && (cleaned != path || path == "/static")));

  if (resp.status == 405) {
    const std::vector<std::string> got = splitList(resp.header("Allow"));
    FUZZ_CHECK(std::is_sorted(got.begin(), got.end()));
    FUZZ_CHECK(std::set<std::string>(got.begin(), got.end()).size() == got.size());
    if (cleaned != path) {  // not redirected: "/" still matches it for GET
      FUZZ_CHECK(std::count(got.begin(), got.end(), "GET") == 1);
      FUZZ_CHECK(std::count(got.begin(), got.end(), "HEAD") == 1);
      return 0;
    }
    FUZZ_CHECK(chosenRoute(method, path) < 0);
    FUZZ_CHECK(std::set<std::string>(got.begin(), got.end()) == allowedMethods(path));
    return 0;
  }
  FUZZ_CHECK(resp.status == 200);
  FUZZ_CHECK(cleaned == path);
  const int want = chosenRoute(method, path);
  FUZZ_CHECK(want >= 0);
  FUZZ_CHECK(resp.body == std::to_string(want));
  return 0;
}
