// Path cleaning and pattern matching on the program's own route table (as
// eachRoute gives it to routes()): cleanPath against a reference cleaner
// (one slash between segments, no dot segments, trailing slash kept), and
// the router against a reference of the matching rules: non-canonical
// paths redirect to their cleaned form, the most specific pattern wins, GET
// answers HEAD, other methods get 405 with Allow, and a redirect's Location
// has its path escaped and nothing that could break the header. Once per
// process the table itself is checked: well-formed patterns, no route
// registered twice, none hidden behind another. Each request also goes
// through routes() with its real handlers, which must route it the same way.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>

#include "check.h"
#include "http/form.h"
#include "http/request.h"
#include "http/router.h"
#include "server_fixture.h"

namespace {

using namespace brindlow::http;
namespace fuzz = brindlow::fuzz;

struct RouteSpec {
  std::string method;
  std::string pattern;
};

// The program's routes, in the order of registration, and a router of the
// same patterns whose handlers answer with their route's index.
struct Table {
  std::vector<RouteSpec> routes;
  Router markers;
};

const Table& table();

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
  const std::vector<RouteSpec>& routes = table().routes;
  for (int i = 0; i < static_cast<int>(routes.size()); ++i) {
    if (lookup != routes[i].method) continue;
    Match m = match(routes[i].pattern, path);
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
  for (const RouteSpec& r : table().routes) {
    if (!match(r.pattern, path).matches) continue;
    out.insert(r.method);
    if (r.method == "GET") out.insert("HEAD");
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

bool isWildcard(std::string_view segment) {
  return segment.size() > 2 && segment.front() == '{' && segment.back() == '}';
}

// A path that `pattern` matches: each wildcard filled with a value no
// literal segment of the table has, a subtree pattern taken as its folder.
std::string samplePath(std::string_view pattern) {
  std::string out;
  for (const std::string& seg : split(pattern)) out += "/" + (isWildcard(seg) ? "7wildcard7" : seg);
  return out;
}

// The faults of a table that no single request shows.
void checkTable(const Table& t) {
  FUZZ_CHECK(!t.routes.empty());
  std::set<std::pair<std::string, std::string>> seen;
  for (int i = 0; i < static_cast<int>(t.routes.size()); ++i) {
    const RouteSpec& r = t.routes[i];
    const auto expect = [&](bool ok, const char* what) {
      if (ok) return;
      std::fprintf(stderr, "route %d, %s %s: %s\n", i, r.method.c_str(), r.pattern.c_str(), what);
      std::abort();
    };
    expect(r.method == "GET" || r.method == "POST", "the pages send only GET (HEAD follows it) and POST");
    expect(seen.emplace(r.method, r.pattern).second, "registered twice");
    expect(!r.pattern.empty() && r.pattern[0] == '/' && cleanPath(r.pattern) == r.pattern,
           "the pattern is not a canonical path");
    const std::vector<std::string> segs = split(r.pattern);
    std::set<std::string> names;
    for (size_t k = 0; k < segs.size(); ++k) {
      const std::string& seg = segs[k];
      expect(!seg.empty() || k + 1 == segs.size(), "an empty segment");
      if (isWildcard(seg)) {
        expect(seg.find_first_of("{}/", 1) == seg.size() - 1, "a wildcard with braces in its name");
        expect(names.insert(seg).second, "a wildcard name used twice");
      } else {
        expect(seg.find_first_of("{}") == std::string::npos, "a brace outside a whole {name} segment");
      }
    }
    const std::string path = samplePath(r.pattern);
    expect(chosenRoute(r.method, path) == i, "the rules choose another route for its own path");
    Request req;
    expect(makeRequest(r.method, path, {}, "", req), "its sample path is no request target");
    Response resp;
    t.markers.dispatch(resp, req);
    expect(resp.status == 200 && resp.body == std::to_string(i), "the router answers its own path otherwise");
  }
}

const Table& table() {
  static const Table t = [] {
    Table built;
    brindlow::eachRoute(*fuzz::fixture().server, [&](const char* method, const char* pattern, Handler,
                                                       brindlow::http::Router::Speed) {
      const size_t i = built.routes.size();
      built.routes.push_back({method, pattern});
      built.markers.add(method, pattern, [i](Response& resp, Request&) { resp.body = std::to_string(i); });
    });
    return built;
  }();
  return t;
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

// Whether the rules send `path` on to its folder: only a subtree pattern
// (or none) matches it, and a subtree pattern has exactly it as its folder.
bool goesToFolder(std::string_view method, const std::string& path) {
  if (path.ends_with('/')) return false;
  const std::vector<RouteSpec>& routes = table().routes;
  const int here = chosenRoute(method, path);
  if (here >= 0 && !routes[here].pattern.ends_with('/')) return false;
  const int folder = chosenRoute(method, path + "/");
  return folder >= 0 && routes[folder].pattern.ends_with('/') &&
         match(routes[folder].pattern, path + "/").prefixSegments == split(path).size();
}

// The real program, routes() with its handlers behind the request log and
// the cross-site guard, routes the request as the marker router did: the
// same redirect, the same 405, or a handler of its own.
void checkRealRouting(const std::string& method, const std::string& target, const Response& marker) {
  fuzz::resetServer();
  const Response real = fuzz::browserCall(method, target);
  if (marker.status == 301) {
    FUZZ_CHECK(real.status == 301);
    FUZZ_CHECK(real.header("Location") == marker.header("Location"));
  } else if (marker.status == 405) {
    FUZZ_CHECK(real.status == 405);
    FUZZ_CHECK(real.header("Allow") == marker.header("Allow"));
  } else {
    FUZZ_CHECK(real.status != 301 && real.status != 405);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  checkTable(table());
  return 0;
}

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
  table().markers.dispatch(resp, req);
  checkRealRouting(method, target, resp);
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
      FUZZ_CHECK(goesToFolder(method, cleaned));
    }
    if (!query.empty()) FUZZ_CHECK(q != std::string::npos && location.substr(q + 1) == query);
    return 0;
  }
  // Whatever the method, a non-canonical path or a folder's name without
  // its slash is always redirected.
  FUZZ_CHECK(cleaned == path);
  FUZZ_CHECK(!goesToFolder(method, path));

  if (resp.status == 405) {
    const std::vector<std::string> got = splitList(resp.header("Allow"));
    FUZZ_CHECK(std::is_sorted(got.begin(), got.end()));
    FUZZ_CHECK(std::set<std::string>(got.begin(), got.end()).size() == got.size());
    FUZZ_CHECK(chosenRoute(method, path) < 0);
    FUZZ_CHECK(std::set<std::string>(got.begin(), got.end()) == allowedMethods(path));
    return 0;
  }
  FUZZ_CHECK(resp.status == 200);
  const int want = chosenRoute(method, path);
  FUZZ_CHECK(want >= 0);
  FUZZ_CHECK(resp.body == std::to_string(want));
  return 0;
}
