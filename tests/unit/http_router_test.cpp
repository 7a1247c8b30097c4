/*
 * Checks how requests find their handler and what the router answers when none fits. cleanPath is
 * tested alone first, since dispatch redirects a path that is not in its clean form. appRouter
 * then builds a route table whose handlers answer with their own pattern, so the response body
 * shows which route won. The remaining tests send requests through dispatch and look at status,
 * headers, body and the path values left in the request, or ask isSlow without running a handler.
 */
#include "http/router.h"

#include <gtest/gtest.h>

#include "http/readers.h"

namespace brindlow::http {
namespace {

TEST(CleanPathTest, Canonicalises) {
  struct Case {
    const char* in;
    const char* want;
  };
  // A trailing slash survives cleaning, even after a dot segment: /a/b/../ becomes /a/, while
  // /a/b/.. becomes /a. Going up from the root stays at the root, so /../../x is /x. An empty path
  // becomes / and a missing leading slash is added.
  constexpr Case kCases[] = {
      {"", "/"},
      {"/", "/"},
      {"/main", "/main"},
      {"/static/", "/static/"},
      {"main", "/main"},
      {"//main", "/main"},
      {"/a//b///c", "/a/b/c"},
      {"/a/./b", "/a/b"},
      {"/a/.", "/a"},
      {"/a/./", "/a/"},
      {"/a/b/..", "/a"},
      {"/a/b/../", "/a/"},
      {"/a/..", "/"},
      {"/..", "/"},
      {"/../../x", "/x"},
      {"/static/../../etc/passwd", "/etc/passwd"},
      {"/a/.../b", "/a/.../b"},  // three dots are a name
      {"/.hidden/..x", "/.hidden/..x"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(cleanPath(c.in), c.want);
  }
}

// The application's routes, each answering with its own pattern.
Router appRouter() {
  // The patterns overlap on purpose: / and /static/ match everything below them, {id} matches one
  // segment, and /sessions/start competes with /sessions/{id} for the same POST.
  static constexpr std::pair<const char*, const char*> kRoutes[] = {
      {"GET", "/static/"},
      {"GET", "/"},
      {"GET", "/main"},
      {"GET", "/companies/new"},
      {"GET", "/companies/{id}/edit"},
      {"POST", "/companies"},
      {"POST", "/companies/{id}"},
      {"POST", "/companies/{id}/delete"},
      {"POST", "/sessions/start"},
      {"POST", "/sessions/{id}/stop"},
      {"GET", "/sessions/new"},
      {"GET", "/sessions/{id}/edit"},
      {"POST", "/sessions/manual"},
      {"POST", "/sessions/{id}"},
      {"POST", "/sessions/{id}/delete"},
      {"GET", "/invoice"},
      {"POST", "/invoice"},
      {"GET", "/void"},
  };
  Router r;
  for (const auto& [method, pattern] : kRoutes) {
    // Each handler owns copies of its method and pattern. It sets no status, so the 200 expected
    // for a match comes without its help.
    r.add(method, pattern, [m = std::string(method), p = std::string(pattern)](Response& w, Request&) {
      w.body = m + " " + p;
    });
  }
  return r;
}

// One request and everything the response must show. The id column also guards against path values
// being set by a route that has no wildcard.
struct Case {
  const char* method;
  const char* target;
  int status;
  const char* body;       // the route that answered ("GET /main"), or the error text
  const char* id;         // the {id} text, nullptr when none was set
  const char* allow;      // Allow header ("" when absent)
  const char* location;   // Location header ("" when absent)
};

TEST(RouterTest, MatchesRedirectsAndRefuses) {
  constexpr const char* k405 = "Method Not Allowed\n";
  // A path is matched together with its method before a 405 is considered: GET /companies/5 fits
  // only a POST route by pattern, yet / also takes it, so it answers 200. POST /main fits GET
  // routes alone and gets 405. Allow joins the methods of all patterns that fit, so DELETE
  // /companies/5/delete lists GET and HEAD from / next to POST. In redirects the path is decoded,
  // cleaned and encoded again, which keeps %0d%0a from becoming a real line break in the Location
  // header, and the query is carried over.
  constexpr Case kCases[] = {
      // The most specific pattern wins.
      {"GET", "/main", 200, "GET /main", nullptr, "", ""},
      {"GET", "/companies/new", 200, "GET /companies/new", nullptr, "", ""},
      {"POST", "/companies/new", 200, "POST /companies/{id}", "new", "", ""},
      {"GET", "/companies/7/edit", 200, "GET /companies/{id}/edit", "7", "", ""},
      {"POST", "/companies", 200, "POST /companies", nullptr, "", ""},
      {"POST", "/companies/5/delete", 200, "POST /companies/{id}/delete", "5", "", ""},
      {"POST", "/sessions/start", 200, "POST /sessions/start", nullptr, "", ""},
      {"POST", "/sessions/manual", 200, "POST /sessions/manual", nullptr, "", ""},
      {"POST", "/sessions/9", 200, "POST /sessions/{id}", "9", "", ""},
      {"POST", "/sessions/9/stop", 200, "POST /sessions/{id}/stop", "9", "", ""},
      {"GET", "/invoice", 200, "GET /invoice", nullptr, "", ""},
      {"POST", "/invoice", 200, "POST /invoice", nullptr, "", ""},
      {"GET", "/static/app.css", 200, "GET /static/", nullptr, "", ""},
      {"GET", "/static/", 200, "GET /static/", nullptr, "", ""},
      {"GET", "/static/a/b", 200, "GET /static/", nullptr, "", ""},
      // "/" takes every other GET, and HEAD through GET.
      {"GET", "/", 200, "GET /", nullptr, "", ""},
      {"GET", "/companies/5", 200, "GET /", nullptr, "", ""},
      {"GET", "/anything-else", 200, "GET /", nullptr, "", ""},
      {"GET", "/favicon.ico", 200, "GET /", nullptr, "", ""},
      {"GET", "/main/", 200, "GET /", nullptr, "", ""},  // a different path
      {"GET", "/companies//edit", 301, "", nullptr, "", "/companies/edit"},
      {"HEAD", "/main", 200, "GET /main", nullptr, "", ""},
      {"HEAD", "/companies/3/edit", 200, "GET /companies/{id}/edit", "3", "", ""},
      {"GET", "/main?company_id=1", 200, "GET /main", nullptr, "", ""},
      // Only other methods match: 405 with the methods in order.
      {"POST", "/anything-else", 405, k405, nullptr, "GET, HEAD", ""},
      {"POST", "/main", 405, k405, nullptr, "GET, HEAD", ""},
      {"DELETE", "/companies/5/delete", 405, k405, nullptr, "GET, HEAD, POST", ""},
      {"PUT", "/invoice", 405, k405, nullptr, "GET, HEAD, POST", ""},
      {"OPTIONS", "/", 405, k405, nullptr, "GET, HEAD", ""},
      {"POST", "/companies/5/edit", 405, k405, nullptr, "GET, HEAD", ""},
      {"POST", "/companies/", 405, k405, nullptr, "GET, HEAD", ""},  // {id} needs a segment
      // Non-canonical paths and the folder without its slash.
      {"GET", "/static", 301, "", nullptr, "", "/static/"},
      {"HEAD", "/static", 301, "", nullptr, "", "/static/"},
      {"GET", "/static?v=2", 301, "", nullptr, "", "/static/?v=2"},
      {"GET", "//static", 301, "", nullptr, "", "/static/"},
      {"GET", "//main?x=1", 301, "", nullptr, "", "/main?x=1"},
      {"GET", "/a/../main", 301, "", nullptr, "", "/main"},
      {"GET", "/./main/", 301, "", nullptr, "", "/main/"},
      {"GET", "/static/../main", 301, "", nullptr, "", "/main"},
      {"GET", "/static/%2e%2e/%2e%2e/etc/passwd", 301, "", nullptr, "", "/etc/passwd"},
      {"POST", "//companies", 301, "", nullptr, "", "/companies"},
      {"GET", "//a b/<x>?q=1", 301, "", nullptr, "", "/a%20b/%3Cx%3E?q=1"},
      {"GET", "//%0d%0aSet-Cookie:x", 301, "", nullptr, "", "/%0D%0ASet-Cookie:x"},
      {"GET", "//evil.example/..", 301, "", nullptr, "", "/"},
  };
  const Router router = appRouter();
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.target);
    Request req;
    ASSERT_TRUE(makeRequest(c.method, c.target, {}, "", req));
    Response resp;
    router.dispatch(resp, req);
    EXPECT_EQ(resp.status, c.status);
    // The body of a redirect depends on the method, so it is left out here and checked in
    // RedirectPageOnlyForSafeMethods; the empty text in those rows is not compared.
    if (c.status != 301) {
      EXPECT_EQ(resp.body, c.body);
    }
    if (c.id == nullptr) {
      EXPECT_TRUE(req.pathValues.empty());
    } else {
      EXPECT_EQ(req.pathValue("id"), c.id);
    }
    EXPECT_EQ(resp.header("Allow"), c.allow);
    EXPECT_EQ(resp.header("Location"), c.location);
    if (c.status == 405) {
      EXPECT_EQ(resp.header("Content-Type"), "text/plain; charset=utf-8");
    }
  }
}

// Slow is what the handler of a slow route would answer; the redirect of
// a slow route's non-canonical path, a 405 or another route is not.
TEST(RouterTest, TellsWhichRequestsReachASlowRoute) {
  Router router;
  router.add("GET", "/", [](Response&, Request&) {});
  router.add("GET", "/invoice", [](Response&, Request&) {});
  // Speed belongs to one method and pattern together, so GET /invoice, added without it, is not
  // slow.
  router.add("POST", "/invoice", [](Response&, Request&) {}, Router::Speed::Slow);
  router.add("GET", "/export/", [](Response&, Request&) {}, Router::Speed::Slow);
  struct Case {
    const char* method;
    const char* target;
    bool slow;
  };
  // GET /export lacks the slash of its folder route and would only be redirected, so it is not
  // slow, while HEAD /export/a.csv reaches the GET route and is.
  constexpr Case kCases[] = {
      {"POST", "/invoice", true},       {"POST", "/invoice?x=1", true},  {"GET", "/invoice", false},
      {"POST", "//invoice", false},     {"PUT", "/invoice", false},      {"GET", "/export/a.csv", true},
      {"HEAD", "/export/a.csv", true},  {"GET", "/export", false},       {"GET", "/elsewhere", false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.target);
    Request req;
    ASSERT_TRUE(makeRequest(c.method, c.target, {}, "", req));
    EXPECT_EQ(router.isSlow(req), c.slow);
  }
}

TEST(RouterTest, WildcardTextReadsAsNumberOrZero) {
  const Router router = appRouter();
  Request req;
  // No POST route is named /companies/new, so the wildcard takes the word new as its id, and the
  // number reader turns that into 0.
  ASSERT_TRUE(makeRequest("POST", "/companies/new", {}, "", req));
  Response resp;
  router.dispatch(resp, req);
  EXPECT_EQ(pathInt64(req, "id"), 0);

  // The same request object is filled again, so the id read below must be the new 42 and not a
  // value left from the first dispatch.
  ASSERT_TRUE(makeRequest("POST", "/companies/42", {}, "", req));
  router.dispatch(resp, req);
  EXPECT_EQ(pathInt64(req, "id"), 42);
}

TEST(RouterTest, RedirectPageOnlyForSafeMethods) {
  const Router router = appRouter();
  Request get;
  ASSERT_TRUE(makeRequest("GET", "//main?a=1&b=<2>", {}, "", get));
  Response resp;
  router.dispatch(resp, get);
  EXPECT_EQ(resp.status, 301);
  EXPECT_EQ(resp.header("Content-Type"), "text/html; charset=utf-8");
  // The target goes into an HTML attribute, so the ampersand and angle brackets of the query have
  // to be escaped there: a=1&b=<2> becomes a=1&amp;b=&lt;2&gt;.
  EXPECT_NE(resp.body.find("href=\"/main?a=1&amp;b=&lt;2&gt;\""), std::string::npos) << resp.body;

  Request post;
  ASSERT_TRUE(makeRequest("POST", "//companies", {}, "", post));
  Response postResp;
  router.dispatch(postResp, post);
  EXPECT_EQ(postResp.status, 301);
  // A redirected POST gets the status without a page.
  EXPECT_EQ(postResp.body, "");
}

TEST(RouterTest, WithoutACatchAllRouteAnUnknownPathIs404) {
  // appRouter cannot show a 404, because its GET / route fits any path and turns a miss into a 200
  // or a 405.
  Router r;
  r.add("GET", "/only", [](Response&, Request&) {});
  Request req;
  ASSERT_TRUE(makeRequest("GET", "/other", {}, "", req));
  Response resp;
  r.dispatch(resp, req);
  EXPECT_EQ(resp.status, 404);
  EXPECT_EQ(resp.body, "404 page not found\n");
}

TEST(RouterTest, RegistrationOrderDoesNotDecide) {
  // The same routes added the other way round still pick the literal.
  Router r;
  // The broader pattern comes first in each overlapping pair, so a router that took the first
  // match would answer wild for /sessions/start and root for /static/x.
  r.add("POST", "/sessions/{id}", [](Response& w, Request&) { w.body = "wild"; });
  r.add("POST", "/sessions/start", [](Response& w, Request&) { w.body = "start"; });
  r.add("GET", "/", [](Response& w, Request&) { w.body = "root"; });
  r.add("GET", "/static/", [](Response& w, Request&) { w.body = "static"; });
  struct Case {
    const char* method;
    const char* path;
    const char* body;
  };
  constexpr Case kCases[] = {
      {"POST", "/sessions/start", "start"},
      {"POST", "/sessions/3", "wild"},
      {"GET", "/static/x", "static"},
      {"GET", "/x", "root"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.path);
    Request req;
    ASSERT_TRUE(makeRequest(c.method, c.path, {}, "", req));
    Response resp;
    r.dispatch(resp, req);
    EXPECT_EQ(resp.body, c.body);
  }
}

}  // namespace
}  // namespace brindlow::http
