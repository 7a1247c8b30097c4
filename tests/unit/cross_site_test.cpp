/*
 * Feeds hand-built requests to the cross-site check and compares the refusal text, which is empty
 * when the request may go on. Tables cover the decision first with a plain loopback flag and then
 * with a list of allowed hosts, and after that the two loopback tests for host names and listen
 * addresses. The last test runs the check as a server hook, which must fill in a response and log
 * a line for a refusal and do neither otherwise.
 */
#include "http/cross_site.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace brindlow::http {
namespace {

// A null header is left out of the request, while "" sends it empty; the rows for a missing and an
// empty Host need that difference.
struct Case {
  const char* name;
  const char* method;
  const char* host;          // nullptr: header absent
  const char* secFetchSite;  // nullptr: header absent
  const char* origin;        // nullptr: header absent
  bool loopbackOnly;
  const char* refusal;  // "" when let through
};

// Each check has its own text, so a row fixes which check refused the request and not merely that
// one did.
constexpr const char* kPass = "";
constexpr const char* kHost = "Forbidden: unknown host\n";
constexpr const char* kSite = "Forbidden: cross-site request\n";
constexpr const char* kOrigin = "Forbidden: cross-origin request\n";

constexpr Case kCases[] = {
    {"htmx post from the page", "POST", "127.0.0.1:8081", "same-origin", "http://127.0.0.1:8081", true, kPass},
    {"invoice form submission", "POST", "localhost:8081", "same-origin", "http://localhost:8081", true, kPass},
    {"typed into the address bar", "POST", "127.0.0.1:8081", "none", nullptr, true, kPass},
    {"hidden form on another site", "POST", "127.0.0.1:8081", "cross-site", "https://evil.example", true, kSite},
    {"sibling subdomain", "POST", "127.0.0.1:8081", "same-site", "http://127.0.0.1:9000", true, kSite},
    {"old browser, foreign origin", "POST", "127.0.0.1:8081", nullptr, "https://evil.example", true, kOrigin},
    {"old browser, same origin", "POST", "127.0.0.1:8081", nullptr, "http://127.0.0.1:8081", true, kPass},
    {"origin scheme in capitals", "POST", "127.0.0.1:8081", nullptr, "HTTP://127.0.0.1:8081", true, kPass},
    {"origin of another scheme", "POST", "127.0.0.1:8081", nullptr, "foo://127.0.0.1:8081", true, kOrigin},
    {"origin over https", "POST", "127.0.0.1:8081", nullptr, "https://127.0.0.1:8081", true, kOrigin},
    {"origin of another port", "POST", "127.0.0.1:8081", nullptr, "http://127.0.0.1:8082", true, kOrigin},
    {"origin without the port of Host", "POST", "127.0.0.1:8081", nullptr, "http://127.0.0.1", true, kOrigin},
    {"default port written in one", "POST", "localhost:80", nullptr, "http://localhost", true, kPass},
    {"origin with a path", "POST", "127.0.0.1:8081", nullptr, "http://127.0.0.1:8081/x", true, kOrigin},
    {"origin with no host", "POST", "127.0.0.1:8081", nullptr, "http://:8081", true, kOrigin},
    {"opaque origin", "POST", "127.0.0.1:8081", nullptr, "null", true, kOrigin},
    {"curl without provenance headers", "POST", "127.0.0.1:8081", nullptr, nullptr, true, kPass},
    {"cross-site GET reads nothing it may change", "GET", "127.0.0.1:8081", "cross-site", "https://evil.example", true, kPass},
    {"DNS rebinding GET", "GET", "evil.example:8081", nullptr, nullptr, true, kHost},
    {"DNS rebinding POST", "POST", "evil.example:8081", "same-origin", nullptr, true, kHost},
    {"loopback literal followed by a name", "GET", "[::1]evil.example", nullptr, nullptr, true, kHost},
    {"loopback literal, then a name after the port", "GET", "[::1]:80evil.example", nullptr, nullptr, true, kHost},
    {"name that begins like a loopback address", "GET", "127.0.0.1.evil:8081", nullptr, nullptr, true, kHost},
    {"name that begins like localhost", "GET", "localhost.evil.example:8081", nullptr, nullptr, true, kHost},
    {"port that is not a number", "GET", "127.0.0.1:80x", nullptr, nullptr, true, kHost},
    {"no Host (HTTP/1.0)", "GET", nullptr, nullptr, nullptr, true, kHost},
    {"empty Host", "POST", "", nullptr, nullptr, true, kHost},
    {"IPv6 loopback", "GET", "[::1]:8081", nullptr, nullptr, true, kPass},
    {"localhost in capitals", "GET", "LOCALHOST:8081", nullptr, nullptr, true, kPass},
    {"other 127/8 address", "GET", "127.9.8.7:8081", nullptr, nullptr, true, kPass},
    {"loopback without a port", "GET", "localhost", nullptr, nullptr, true, kPass},
    {"any host when listening on all interfaces", "GET", "tracker.lan:8081", nullptr, nullptr, false, kPass},
    {"no Host when listening on all interfaces", "GET", nullptr, nullptr, nullptr, false, kPass},
    {"cross-site POST also refused off loopback", "POST", "tracker.lan:8081", "cross-site", nullptr, false, kSite},
    {"origin never matches a missing Host", "POST", nullptr, nullptr, "http://tracker.lan", false, kOrigin},
};

// Leaves https at its default, which the rows take as plain http: an https Origin is expected to
// be refused.
Request requestFor(const Case& c) {
  Request req;
  req.method = c.method;
  if (c.host) req.headers.emplace_back("Host", c.host);
  if (c.secFetchSite) req.headers.emplace_back("Sec-Fetch-Site", c.secFetchSite);
  if (c.origin) req.headers.emplace_back("Origin", c.origin);
  return req;
}

TEST(CrossSiteTest, RefusesForeignStateChangesAndForeignHosts) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(crossSiteRefusal(requestFor(c), c.loopbackOnly), c.refusal);
  }
}

// Behind a proxy: the public names of allowed_hosts pass the Host check,
// on loopback and off it, and the expected Origin takes its scheme from the
// request (https once a trusted proxy said so).
TEST(CrossSiteTest, AllowedHostsAndTheForwardedScheme) {
  struct ProxyCase {
    const char* name;
    const char* host;
    const char* origin;  // nullptr: absent
    bool https;
    bool loopbackOnly;
    const char* refusal;
  };
  // Listed names match whole and in any case, so a subdomain does not pass. An entry without a
  // port accepts any port, as tracker.example:8443 shows, while pinned.example:8443 accepts only
  // its own. Once names are listed, an unlisted host is refused off loopback as well, where the
  // earlier table without a list lets any host through. An Origin must match the Host of this
  // request; being on the list is not enough.
  constexpr ProxyCase kProxyCases[] = {
      {"public name on a loopback listener", "tracker.example", nullptr, true, true, kPass},
      {"public name in capitals", "Tracker.Example", nullptr, true, true, kPass},
      {"public name with a port", "tracker.example:8443", nullptr, true, true, kPass},
      {"loopback names still pass on loopback", "127.0.0.1:8081", nullptr, false, true, kPass},
      {"a name not listed", "evil.example", nullptr, true, true, kHost},
      {"a listed name's subdomain", "a.tracker.example", nullptr, true, true, kHost},
      {"a name listed with a port, other port", "pinned.example:8444", nullptr, true, true, kHost},
      {"a name listed with its port", "pinned.example:8443", nullptr, true, true, kPass},
      {"off loopback only listed names", "10.1.2.3:8081", nullptr, false, false, kHost},
      {"off loopback a listed name", "tracker.example", nullptr, false, false, kPass},
      {"https origin over https", "tracker.example", "https://tracker.example", true, true, kPass},
      {"https origin with its default port", "tracker.example", "https://tracker.example:443", true, true, kPass},
      {"http origin when the request came over https", "tracker.example", "http://tracker.example", true, true,
       kOrigin},
      {"https origin when the request came over http", "tracker.example", "https://tracker.example", false, true,
       kOrigin},
      {"origin of another allowed name", "tracker.example", "https://pinned.example:8443", true, true, kOrigin},
  };
  const HostRules rules{.loopbackOnly = true, .allowedHosts = {"tracker.example", "pinned.example:8443"}};
  for (const ProxyCase& c : kProxyCases) {
    SCOPED_TRACE(c.name);
    Request req;
    // It has to be a state-changing method, or the Origin rows would pass unchecked as the
    // cross-site GET above does.
    req.method = "POST";
    req.https = c.https;
    req.headers.emplace_back("Host", c.host);
    if (c.origin) req.headers.emplace_back("Origin", c.origin);
    // A copy for each row, because only loopbackOnly varies and the shared rules are const.
    HostRules r = rules;
    r.loopbackOnly = c.loopbackOnly;
    EXPECT_EQ(crossSiteRefusal(req, r), c.refusal);
  }
}

TEST(CrossSiteTest, LoopbackHosts) {
  struct HostCase {
    const char* host;
    bool loopback;
  };
  // The host comes without a port and must match as a whole. An IPv4 address needs four decimal
  // parts of at most 255, the first being 127, with no leading zero, sign or hex prefix. IPv6
  // needs its brackets, and only the short form [::1] counts: the same address written out in full
  // does not.
  constexpr HostCase kHosts[] = {
      {"localhost", true},       {"LocalHost", true},      {"127.0.0.1", true},       {"127.255.255.255", true},
      {"127.0.0.0", true},       {"[::1]", true},          {"localhost.", false},     {"localhost.evil", false},
      {"xlocalhost", false},     {"127.0.0.256", false},   {"127.0.0", false},        {"127.0.0.1.2", false},
      {"127.0.0.1.evil", false}, {"127.0.0.", false},      {".127.0.0.1", false},     {"127..0.1", false},
      {"128.0.0.1", false},      {"0127.0.0.1", false},    {"127.0.0.1000", false},   {"127.0.0.+1", false},
      {"127.0.0.0x1", false},    {"[::1]evil", false},     {"[::1", false},           {"::1", false},
      {"[0:0:0:0:0:0:0:1]", false}, {"", false},
  };
  for (const HostCase& c : kHosts) {
    SCOPED_TRACE(c.host);
    EXPECT_EQ(isLoopbackHost(c.host), c.loopback);
  }
}

TEST(CrossSiteTest, LoopbackListenAddresses) {
  struct AddrCase {
    const char* addr;
    bool loopback;
  };
  constexpr AddrCase kAddrs[] = {
      {"127.0.0.1:8081", true},  {"127.1.2.3:80", true},       {"localhost:8081", true},
      {"[::1]:8081", true},      {":8081", false},             {"0.0.0.0:8081", false},
      {"192.168.1.5:8081", false}, {"127.0.0.1.evil:80", false}, {"[::]:8081", false},
  };
  for (const AddrCase& c : kAddrs) {
    SCOPED_TRACE(c.addr);
    EXPECT_EQ(isLoopbackListenAddr(c.addr), c.loopback);
  }
}

// The head check answers refusals itself and logs them as the request log
// does; what it lets through it neither answers nor logs.
TEST(CrossSiteTest, HeadCheckAnswersAndLogsOnlyRefusals) {
  // Declared before the logger and the check, which write to it by reference, so that it outlives
  // both.
  std::vector<std::string> lines;
  const Logger info([&](std::string_view line) { lines.emplace_back(line); }, "INFO\t", false);
  const HeadCheck check = crossSiteCheck(HostRules{.loopbackOnly = true, .allowedHosts = {}}, info);

  Request refused;
  refused.method = "POST";
  refused.path = "/companies/1/delete";
  // The Host is a loopback one, so the refusal can only come from Sec-Fetch-Site.
  refused.headers = {{"Host", "127.0.0.1:8081"}, {"Sec-Fetch-Site", "cross-site"}};
  Response resp;
  // True means the check has answered and resp is ready to send; false leaves the request to be
  // handled further.
  EXPECT_TRUE(check(resp, refused));
  EXPECT_EQ(resp.status, 403);
  EXPECT_EQ(resp.body, "Forbidden: cross-site request\n");
  EXPECT_EQ(resp.header("Content-Type"), "text/plain; charset=utf-8");
  // Fatal on failure, because the next line reads lines[0], which must exist.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find(" POST /companies/1/delete "), std::string::npos) << lines[0];

  // The same request with only Sec-Fetch-Site changed, so that header alone makes the difference.
  Request allowed = refused;
  allowed.headers = {{"Host", "127.0.0.1:8081"}, {"Sec-Fetch-Site", "same-origin"}};
  Response untouched;
  EXPECT_FALSE(check(untouched, allowed));
  // 200 and an empty body are what a fresh Response holds, so these show that the check wrote
  // nothing to it.
  EXPECT_EQ(untouched.status, 200);
  EXPECT_TRUE(untouched.body.empty());
  // Still the one line from the refusal above.
  EXPECT_EQ(lines.size(), 1u);
}

}  // namespace
}  // namespace brindlow::http
