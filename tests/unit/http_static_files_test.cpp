/*
 * Checks serveStatic against the files compiled into the program. The tests build a GET request
 * through get(), let serveStatic fill a fresh Response, and compare status, headers and body with
 * the bytes embeddedData() finds under the same name. Covered are plain files, the folder listing,
 * names that must answer 404, byte ranges and If-Range. Each request has its own Response, so no
 * test depends on another having run.
 */
#include "http/static_files.h"

#include <gtest/gtest.h>

#include "embedded.h"

namespace brindlow::http {
namespace {

// A missing name is recorded as a failure and gives an empty view, because ADD_FAILURE does not
// stop the caller. ByteRanges therefore checks the size itself before it slices the view.
std::string_view embeddedData(std::string_view name) {
  for (const auto& f : embedded::staticFiles()) {
    if (f.name == name) return f.data;
  }
  ADD_FAILURE() << "not embedded: " << name;
  return {};
}

// EXPECT_TRUE rather than ASSERT_TRUE, since gtest's fatal assertions can only be used in
// functions returning void. A target that fails to parse is reported and still goes on to
// serveStatic.
Response get(const char* target, Headers headers = {}) {
  Request req;
  EXPECT_TRUE(makeRequest("GET", target, std::move(headers), "", req));
  Response resp;
  serveStatic(resp, req);
  return resp;
}

void expectNotFound(const Response& resp) {
  EXPECT_EQ(resp.status, 404);
  EXPECT_EQ(resp.body, "404 page not found\n");
  EXPECT_EQ(resp.header("Content-Type"), "text/plain; charset=utf-8");
  EXPECT_EQ(resp.header("X-Content-Type-Options"), "nosniff");
}

TEST(StaticFilesTest, ServesEmbeddedFilesWithTheirTypes) {
  struct Case {
    const char* name;
    const char* contentType;
  };
  constexpr Case kCases[] = {
      {"app.css", "text/css; charset=utf-8"},
      {"access.js", "text/javascript; charset=utf-8"},
      {"timer.js", "text/javascript; charset=utf-8"},
      {"import.js", "text/javascript; charset=utf-8"},
      {"htmx.min.js", "text/javascript; charset=utf-8"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const Response resp = get((std::string("/static/") + c.name).c_str());
    EXPECT_EQ(resp.status, 200);
    EXPECT_EQ(resp.body, embeddedData(c.name));
    // Equality alone would also pass for an embedded file that is empty.
    EXPECT_FALSE(resp.body.empty());
    EXPECT_EQ(resp.header("Content-Type"), c.contentType);
    EXPECT_EQ(resp.header("Content-Length"), std::to_string(resp.body.size()));
    EXPECT_EQ(resp.header("Accept-Ranges"), "bytes");
    // Embedded files have no time or version to validate against.
    EXPECT_EQ(resp.header("Last-Modified"), "");
    EXPECT_EQ(resp.header("ETag"), "");
    EXPECT_EQ(resp.header("Cache-Control"), "");
  }
}

TEST(StaticFilesTest, ListsTheFolderInNameOrder) {
  const Response resp = get("/static/");
  EXPECT_EQ(resp.status, 200);
  EXPECT_EQ(resp.header("Content-Type"), "text/html; charset=utf-8");
  // npos is the largest size_t, so the ASSERT_NE checks must come before the comparisons: a
  // missing timer.js would otherwise still satisfy htmx < timer.
  const auto access = resp.body.find("<a href=\"access.js\">access.js</a>");
  const auto css = resp.body.find("<a href=\"app.css\">app.css</a>");
  const auto htmx = resp.body.find("<a href=\"htmx.min.js\">htmx.min.js</a>");
  const auto timer = resp.body.find("<a href=\"timer.js\">timer.js</a>");
  ASSERT_NE(access, std::string::npos) << resp.body;
  ASSERT_NE(css, std::string::npos) << resp.body;
  ASSERT_NE(htmx, std::string::npos) << resp.body;
  ASSERT_NE(timer, std::string::npos) << resp.body;
  EXPECT_LT(access, css);
  EXPECT_LT(css, htmx);
  EXPECT_LT(htmx, timer);
}

// Nothing but a plain embedded name is ever served.
TEST(StaticFilesTest, OddNamesAreNotFound) {
  constexpr const char* kTargets[] = {
      "/static/missing.js",
      "/static/app.css/",
      "/static/APP.CSS",
      "/static/./app.css",
      "/static/../static/app.css",
      "/static/..",
      "/static/%2e%2e%2fsrc%2fmain.cpp",
      "/static/x%2Fapp.css",
      "/static//app.css",
      "/static/index.html",
      "/static/app.css%20",
      "/staticapp.css",
      "/main",
  };
  for (const char* target : kTargets) {
    SCOPED_TRACE(target);
    expectNotFound(get(target));
  }
}

TEST(StaticFilesTest, ByteRanges) {
  const std::string_view css = embeddedData("app.css");
  const std::string size = std::to_string(css.size());
  // The table cuts the data at offsets up to 5 and at size - 3; on a much shorter file substr
  // could throw or the subtraction wrap around.
  ASSERT_GE(css.size(), 10u);
  const std::string last = std::to_string(css.size() - 1);
  struct Case {
    std::string range;
    int status;
    std::string body;
    std::string contentRange;
  };
  // Both ends of a range are inclusive, so 0-3 is four bytes, substr(0, 4). With a file of 100
  // bytes, -3 gives "bytes 97-99/100", 5-999999 is cut to 5-99, and 100- starts one past the end
  // and gets 416. An empty contentRange means no value may be sent in that header.
  const Case kCases[] = {
      {"bytes=0-3", 206, std::string(css.substr(0, 4)), "bytes 0-3/" + size},
      {"bytes=2-2", 206, std::string(css.substr(2, 1)), "bytes 2-2/" + size},
      {"bytes=4-", 206, std::string(css.substr(4)), "bytes 4-" + last + "/" + size},
      {"bytes=-3", 206, std::string(css.substr(css.size() - 3)), "bytes " + std::to_string(css.size() - 3) + "-" + last + "/" + size},
      {"bytes=5-999999", 206, std::string(css.substr(5)), "bytes 5-" + last + "/" + size},
      {"bytes=-999999", 206, std::string(css), "bytes 0-" + last + "/" + size},
      {"bytes= 1-2 ", 206, std::string(css.substr(1, 2)), "bytes 1-2/" + size},
      {"bytes=1-2, 999999-", 206, std::string(css.substr(1, 2)), "bytes 1-2/" + size},
      // Unsatisfiable: everything starts past the end.
      {"bytes=" + size + "-", 416, "", "bytes */" + size},
      {"bytes=999999-1000000", 416, "", "bytes */" + size},
      {"bytes=-0", 416, "", "bytes */" + size},
      // Several ranges: the whole file.
      {"bytes=0-1,4-5", 200, std::string(css), ""},
      // Not a range this server reads: ignored.
      {"bytes=3-1", 200, std::string(css), ""},
      {"bytes=x-1", 200, std::string(css), ""},
      {"bytes=1", 200, std::string(css), ""},
      {"bytes=", 200, std::string(css), ""},
      {"bytes=--1", 200, std::string(css), ""},
      {"lines=1-2", 200, std::string(css), ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.range);
    const Response resp = get("/static/app.css", {{"Range", c.range}});
    EXPECT_EQ(resp.status, c.status);
    EXPECT_EQ(resp.header("Content-Range"), c.contentRange);
    // For a 416 only the status and Content-Range are compared; the empty body in the table is
    // not.
    if (c.status == 416) continue;
    EXPECT_EQ(resp.body, c.body);
    EXPECT_EQ(resp.header("Content-Length"), std::to_string(c.body.size()));
    EXPECT_EQ(resp.header("Content-Type"), "text/css; charset=utf-8");
  }
}

// With no validator to compare, an If-Range never holds: the whole file.
TEST(StaticFilesTest, IfRangeSendsTheWholeFile) {
  // The range 0-1 alone would give 206, as in ByteRanges, so the 200 here comes from the If-Range
  // header.
  const Response resp = get("/static/app.css", {{"Range", "bytes=0-1"}, {"If-Range", "\"abc\""}});
  EXPECT_EQ(resp.status, 200);
  EXPECT_EQ(resp.body, embeddedData("app.css"));
}

}  // namespace
}  // namespace brindlow::http
