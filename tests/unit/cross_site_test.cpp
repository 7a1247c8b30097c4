#include "http/cross_site.h"

#include <gtest/gtest.h>

namespace brindlow::http {
namespace {

struct Case {
  const char* name;
  const char* method;
  const char* host;
  const char* secFetchSite;  // nullptr: header absent
  const char* origin;        // nullptr: header absent
  bool loopbackOnly;
  bool refused;
};

constexpr Case kCases[] = {
    {"htmx post from the page", "POST", "127.0.0.1:8081", "same-origin", "http://127.0.0.1:8081", true, false},
    {"invoice form submission", "POST", "localhost:8081", "same-origin", "http://localhost:8081", true, false},
    {"typed into the address bar", "POST", "127.0.0.1:8081", "none", nullptr, true, false},
    {"hidden form on another site", "POST", "127.0.0.1:8081", "cross-site", "https://evil.example", true, true},
    {"sibling subdomain", "POST", "127.0.0.1:8081", "same-site", "http://127.0.0.1:9000", true, true},
    {"old browser, foreign origin", "POST", "127.0.0.1:8081", nullptr, "https://evil.example", true, true},
    {"old browser, same origin", "POST", "127.0.0.1:8081", nullptr, "http://127.0.0.1:8081", true, false},
    {"opaque origin", "POST", "127.0.0.1:8081", nullptr, "null", true, true},
    {"curl without provenance headers", "POST", "127.0.0.1:8081", nullptr, nullptr, true, false},
    {"cross-site GET reads nothing it may change", "GET", "127.0.0.1:8081", "cross-site", "https://evil.example", true, false},
    {"DNS rebinding GET", "GET", "evil.example:8081", nullptr, nullptr, true, true},
    {"DNS rebinding POST", "POST", "evil.example:8081", "same-origin", nullptr, true, true},
    {"IPv6 loopback", "GET", "[::1]:8081", nullptr, nullptr, true, false},
    {"localhost in capitals", "GET", "LOCALHOST:8081", nullptr, nullptr, true, false},
    {"any host when listening on all interfaces", "GET", "tracker.lan:8081", nullptr, nullptr, false, false},
    {"cross-site POST also refused off loopback", "POST", "tracker.lan:8081", "cross-site", nullptr, false, true},
};

TEST(CrossSiteTest, RefusesForeignStateChangesAndForeignHosts) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Request req;
    req.method = c.method;
    req.headers.emplace_back("Host", c.host);
    if (c.secFetchSite) req.headers.emplace_back("Sec-Fetch-Site", c.secFetchSite);
    if (c.origin) req.headers.emplace_back("Origin", c.origin);
    EXPECT_EQ(!crossSiteRefusal(req, c.loopbackOnly).empty(), c.refused);
  }
}

TEST(CrossSiteTest, GuardAnswers403WithoutCallingTheHandler) {
  bool called = false;
  Handler guarded = crossSiteGuard([&](Response&, Request&) { called = true; }, true);
  Request req;
  req.method = "POST";
  req.headers = {{"Host", "127.0.0.1:8081"}, {"Sec-Fetch-Site", "cross-site"}};
  Response resp;
  guarded(resp, req);
  EXPECT_FALSE(called);
  EXPECT_EQ(resp.status, 403);
}

TEST(CrossSiteTest, LoopbackListenAddresses) {
  EXPECT_TRUE(isLoopbackListenAddr("127.0.0.1:8081"));
  EXPECT_TRUE(isLoopbackListenAddr("127.1.2.3:80"));
  EXPECT_TRUE(isLoopbackListenAddr("localhost:8081"));
  EXPECT_TRUE(isLoopbackListenAddr("[::1]:8081"));
  EXPECT_FALSE(isLoopbackListenAddr(":8081"));
  EXPECT_FALSE(isLoopbackListenAddr("0.0.0.0:8081"));
  EXPECT_FALSE(isLoopbackListenAddr("192.168.1.5:8081"));
}

}  // namespace
}  // namespace brindlow::http
