#include "http/form.h"

#include <gtest/gtest.h>

#include "http/request.h"

namespace brindlow::http {
namespace {

TEST(UrlDecodeTest, DecodesEscapesAndRejectsBrokenOnes) {
  struct Case {
    const char* in;
    bool plusIsSpace;
    bool ok;
    const char* out;
  };
  constexpr Case kCases[] = {
      {"plain", true, true, "plain"},
      {"a+b", true, true, "a b"},
      {"a+b", false, true, "a+b"},
      {"a%20b", false, true, "a b"},
      {"%2B", true, true, "+"},
      {"%c3%A6", true, true, "\xC3\xA6"},  // either case of hex digits
      {"100%25", true, true, "100%"},
      {"%", true, false, ""},
      {"%4", true, false, ""},
      {"abc%", true, false, ""},
      {"%zz", true, false, ""},
      {"%4g", true, false, ""},
      {"", true, true, ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.in);
    std::string out;
    ASSERT_EQ(urlDecode(c.in, out, c.plusIsSpace), c.ok);
    if (c.ok) {
      EXPECT_EQ(out, c.out);
    }
  }
}

// Every byte value survives being escaped and decoded again.
TEST(UrlDecodeTest, RoundTripsEveryByte) {
  std::string original, encoded;
  for (int b = 0; b < 256; ++b) {
    original.push_back(static_cast<char>(b));
    char buf[4];
    std::snprintf(buf, sizeof buf, "%%%02X", b);
    encoded += buf;
  }
  std::string decoded;
  ASSERT_TRUE(urlDecode(encoded, decoded, true));
  EXPECT_EQ(decoded, original);
}

using Pairs = std::vector<std::pair<std::string, std::string>>;

TEST(FormTest, ParsesPairsKeepingOrderAndSkippingBadOnes) {
  struct Case {
    const char* encoded;
    Pairs values;
  };
  const Case kCases[] = {
      {"", {}},
      {"a=1&b=x+y&a=2", {{"a", "1"}, {"b", "x y"}, {"a", "2"}}},
      {"flag&b=", {{"flag", ""}, {"b", ""}}},
      {"a=1&&b=2&", {{"a", "1"}, {"b", "2"}}},
      {"=v", {{"", "v"}}},
      {"x=a=b", {{"x", "a=b"}}},  // only the first '=' separates
      {"bad=%zz&good=1", {{"good", "1"}}},
      {"b%zzad=1&good=2", {{"good", "2"}}},
      {"name=%C3%B8l&raw=%FF&half=%E2%82", {{"name", "\xC3\xB8l"}}},  // invalid UTF-8 is skipped
      {"text=a%26b%3Dc", {{"text", "a&b=c"}}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.encoded);
    EXPECT_EQ(Form::Parse(c.encoded).values(), c.values);
  }
}

TEST(FormTest, GetHasAllAndAppend) {
  Form f = Form::Parse("a=1&b=2&a=3");
  EXPECT_EQ(f.get("a"), "1");
  EXPECT_EQ(f.get("missing"), "");
  EXPECT_TRUE(f.has("b"));
  EXPECT_FALSE(f.has("c"));
  EXPECT_EQ(f.all("a"), (std::vector<std::string_view>{"1", "3"}));
  EXPECT_TRUE(f.all("missing").empty());

  f.append(Form::Parse("a=4&c=5"));
  EXPECT_EQ(f.all("a"), (std::vector<std::string_view>{"1", "3", "4"}));
  EXPECT_EQ(f.get("c"), "5");
  f.append(f);
  EXPECT_EQ(f.all("c").size(), 2u);
}

struct RequestCase {
  const char* name;
  const char* method;
  const char* target;
  const char* contentType;  // nullptr: no header
  const char* body;
  bool ok;
  const char* path;
  const char* rawQuery;
  Pairs query;
  Pairs form;
};

TEST(MakeRequestTest, SplitsTargetAndFillsFormBodyFirst) {
  const char* kForm = "application/x-www-form-urlencoded";
  const RequestCase kCases[] = {
      {"plain GET", "GET", "/main", nullptr, "", true, "/main", "", {}, {}},
      {"query only", "GET", "/main?company_id=5&x=a+b", nullptr, "", true, "/main", "company_id=5&x=a+b",
       {{"company_id", "5"}, {"x", "a b"}}, {{"company_id", "5"}, {"x", "a b"}}},
      {"body before query", "POST", "/tasks?company_id=5", kForm, "company_id=3&name=x", true, "/tasks",
       "company_id=5", {{"company_id", "5"}}, {{"company_id", "3"}, {"name", "x"}, {"company_id", "5"}}},
      {"content type parameters ignored", "POST", "/t", "Application/X-WWW-Form-Urlencoded ; charset=UTF-8",
       "a=1", true, "/t", "", {}, {{"a", "1"}}},
      {"other content type: body not read", "POST", "/t", "text/plain", "a=1", true, "/t", "", {}, {}},
      {"no content type: body not read", "POST", "/t", nullptr, "a=1", true, "/t", "", {}, {}},
      {"GET body not read", "GET", "/t", kForm, "a=1", true, "/t", "", {}, {}},
      {"PUT and PATCH bodies read", "PATCH", "/t", kForm, "a=1", true, "/t", "", {}, {{"a", "1"}}},
      {"path decoded, '+' kept", "GET", "/a%20b+c/%C3%A6", nullptr, "", true, "/a b+c/\xC3\xA6", "", {}, {}},
      {"encoded slash decodes", "GET", "/static/a%2Fb", nullptr, "", true, "/static/a/b", "", {}, {}},
      {"absolute form", "GET", "http://127.0.0.1:8081/main?x=1", nullptr, "", true, "/main", "x=1",
       {{"x", "1"}}, {{"x", "1"}}},
      {"absolute form without path", "GET", "HTTP://host", nullptr, "", true, "/", "", {}, {}},
      {"broken escape", "GET", "/a%zz", nullptr, "", false, "", "", {}, {}},
      {"truncated escape", "GET", "/a%4", nullptr, "", false, "", "", {}, {}},
      {"invalid UTF-8", "GET", "/a%FF", nullptr, "", false, "", "", {}, {}},
      {"overlong UTF-8", "GET", "/%C0%AF", nullptr, "", false, "", "", {}, {}},
      {"NUL", "GET", "/a%00b", nullptr, "", false, "", "", {}, {}},
      {"asterisk", "OPTIONS", "*", nullptr, "", false, "", "", {}, {}},
      {"bad query pair skipped", "GET", "/m?a=%zz&b=2", nullptr, "", true, "/m", "a=%zz&b=2", {{"b", "2"}},
       {{"b", "2"}}},
  };
  for (const RequestCase& c : kCases) {
    SCOPED_TRACE(c.name);
    Headers headers = {{"Host", "127.0.0.1"}};
    if (c.contentType != nullptr) headers.emplace_back("Content-Type", c.contentType);
    Request req;
    ASSERT_EQ(makeRequest(c.method, c.target, headers, c.body, req), c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(req.method, c.method);
    EXPECT_EQ(req.target, c.target);
    EXPECT_EQ(req.path, c.path);
    EXPECT_EQ(req.rawQuery, c.rawQuery);
    EXPECT_EQ(req.body, c.body);
    EXPECT_EQ(req.query.values(), c.query);
    EXPECT_EQ(req.form.values(), c.form);
  }
}

TEST(RequestTest, HeadersAreFoundWithoutRegardToCase) {
  Request req;
  ASSERT_TRUE(makeRequest("GET", "/", {{"X-One", "1"}, {"x-one", "2"}, {"Range", "bytes=0-1"}}, "", req));
  EXPECT_EQ(req.header("x-ONE"), "1");
  EXPECT_EQ(req.header("range"), "bytes=0-1");
  EXPECT_EQ(req.header("Missing"), "");

  Response resp;
  resp.headers = {{"Content-Type", "a"}, {"X", "1"}, {"content-type", "b"}};
  resp.setHeader("CONTENT-TYPE", "c");
  EXPECT_EQ(resp.headers, (Headers{{"Content-Type", "c"}, {"X", "1"}}));
  resp.setHeader("Location", "/x");
  EXPECT_EQ(resp.header("location"), "/x");
}

}  // namespace
}  // namespace brindlow::http
