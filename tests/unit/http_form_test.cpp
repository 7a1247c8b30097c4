/*
 * Exercises form decoding from the bottom up: single percent-escapes, then whole encoded bodies,
 * then requests whose form joins body and query, and last a guard that answers 413. A broken or
 * unacceptable value is dropped without failing the parse, while an exceeded limit travels along
 * as a value on the form until the guard turns it into a response. Tables of cases drive the
 * larger tests, and SCOPED_TRACE names the row that failed. The helpers Pairs and repeated serve
 * several tests, so a change to either reaches beyond the test next to it.
 */
#include "http/form.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "http/request.h"

namespace brindlow::http {
namespace {

TEST(UrlDecodeTest, DecodesEscapesAndRejectsBrokenOnes) {
  struct Case {
    const char* in;
    // With the flag set "a+b" decodes to "a b", without it the plus stays. An escaped plus, %2B,
    // gives '+' even with the flag set, so plus signs must not be translated after the escapes are
    // decoded.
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
    // The output is compared only where decoding succeeds; what urlDecode leaves in `out` after a
    // failure is not pinned down here.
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
    // Four bytes hold the percent sign, two hex digits and the terminating NUL: b = 255 gives
    // "%FF".
    char buf[4];
    std::snprintf(buf, sizeof buf, "%%%02X", b);
    encoded += buf;
  }
  std::string decoded;
  // Plus-as-space is on here, yet byte 0x2B must come back as a plus because it was sent as %2B.
  ASSERT_TRUE(urlDecode(encoded, decoded, true));
  EXPECT_EQ(decoded, original);
}

using Pairs = std::vector<std::pair<std::string, std::string>>;

TEST(FormTest, ParsesPairsKeepingOrderAndSkippingBadOnes) {
  struct Case {
    const char* encoded;
    // A list of pairs, not a map, so the comparison covers order and repeated names:
    // "a=1&b=x+y&a=2" must keep both values of a, with b between them.
    Pairs values;
  };
  // Not constexpr, since the rows own vectors and strings on the heap.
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

// Values that are not acceptable text are left out, and their names noted:
// the handler that reads such a field refuses the request.
TEST(FormTest, NotesTheNamesOfInvalidValues) {
  struct Case {
    const char* encoded;
    Pairs values;
    // Names expected to be marked invalid. A name can appear here and in `values` at once:
    // "name=ok&name=%FF" keeps "ok" and still marks the name.
    std::vector<std::string> invalid;
  };
  const Case kCases[] = {
      {"name=%FF", {}, {"name"}},
      {"name=ok&name=%FF", {{"name", "ok"}}, {"name"}},
      {"name=%zz&address=x", {{"address", "x"}}, {"name"}},  // broken escape
      {"name=abc%", {}, {"name"}},                            // truncated escape
      {"name=%E2%82", {}, {"name"}},                          // truncated sequence
      {"name=%C0%AF", {}, {"name"}},                          // overlong
      {"name=%ED%A0%80", {}, {"name"}},                       // surrogate half
      {"name=a%00b", {}, {"name"}},                           // NUL
      {"name=%1B%5B31m", {}, {"name"}},                       // escape
      {"name=%7F", {{"name", "\x7F"}}, {}},                   // DEL is no C0 control
      {"bank_info=a%09b%0D%0Ac", {{"bank_info", "a\tb\r\nc"}}, {}},
      {"%FF=1&n%00=2&ok=3", {{"ok", "3"}}, {}},  // a bad name names no field
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.encoded);
    const Form f = Form::Parse(c.encoded);
    EXPECT_EQ(f.values(), c.values);
    // Only these four names are probed, so a new row with another field name needs that name added
    // here, or its mark goes unchecked.
    for (const char* name : {"name", "address", "bank_info", "ok"}) {
      // Both directions are checked: a name absent from the row's list must not be marked, so one
      // bad field cannot taint its neighbours.
      const bool expected = std::find(c.invalid.begin(), c.invalid.end(), name) != c.invalid.end();
      EXPECT_EQ(f.invalid(name), expected) << name;
    }
    // Dropped values are no breach of a limit; the two outcomes are reported separately.
    EXPECT_EQ(f.limit(), FormLimit::None);
  }
}

TEST(FormTest, AcceptableText) {
  struct Case {
    const char* text;
    bool ok;
  };
  constexpr Case kCases[] = {
      {"", true},
      {"Tórshavn <&> \"Co\"", true},
      {"tab\tCR\rLF\n", true},
      {"\xF0\x9F\x98\x80", true},  // beyond the basic plane
      {"\x01", false},
      {"\x1F", false},
      {"\xFF", false},
      {"\xC3", false},
      {"\xC2\x85", true},  // C1 controls are not refused
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(isAcceptableText(c.text), c.ok);
  }
  // The length is given explicitly because a plain C string would end at the NUL and test only
  // "a". That is also why this case is not a table row.
  EXPECT_FALSE(isAcceptableText(std::string_view("a\0b", 3)));
}

// Joins `times` copies of `piece`, reserving the full size first because some callers build bodies
// of several MiB. Zero copies give an empty string, which the request limit cases use for an empty
// body.
std::string repeated(std::string_view piece, std::size_t times) {
  std::string out;
  out.reserve(piece.size() * times);
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

// Reading stops at the limit: what lies beyond it is never decoded or kept.
TEST(FormTest, StopsAtTheFieldAndSizeLimits) {
  // Exactly the largest value allowed, so adding a single "x" to it crosses the limit.
  const std::string mib(kMaxFormValueBytes, 'x');
  struct Case {
    // The trace uses this label because the encoded input can run to megabytes.
    const char* name;
    std::string encoded;
    FormLimit limit;
    // Counts the pairs stored, not the fields read. Invalid values use up the field limit without
    // being stored, so that row hits the limit with 0 kept.
    std::size_t valuesKept;
  };
  // Value size is measured after decoding: "%41" repeated kMaxFormValueBytes times is three times
  // that long when encoded, yet passes. Hitting a limit keeps the fields read before it, so "w=1"
  // survives the oversized v while "z=2" behind it is lost.
  const Case kCases[] = {
      {"as many fields as allowed", repeated("a&", kMaxFormFields), FormLimit::None, kMaxFormFields},
      {"one field more", repeated("a&", kMaxFormFields + 1), FormLimit::TooManyFields, kMaxFormFields},
      {"a 10 MiB body of a&", repeated("a&", 5 * 1024 * 1024), FormLimit::TooManyFields, kMaxFormFields},
      {"empty pairs are no fields", repeated("&", 3 * kMaxFormFields) + "a=1", FormLimit::None, 1},
      {"invalid values count as fields", repeated("a=%FF&", kMaxFormFields) + "b=1", FormLimit::TooManyFields, 0},
      {"a value of the largest size", "v=" + mib + "&w=1", FormLimit::None, 2},
      {"the same size escaped", "v=" + repeated("%41", kMaxFormValueBytes), FormLimit::None, 1},
      {"a value one byte larger", "w=1&v=" + mib + "x&z=2", FormLimit::ValueTooLarge, 1},
      {"escaped, one byte larger", "v=" + repeated("%41", kMaxFormValueBytes + 1), FormLimit::ValueTooLarge, 0},
      {"a name one byte larger", mib + "x=1", FormLimit::ValueTooLarge, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const Form f = Form::Parse(c.encoded);
    EXPECT_EQ(f.limit(), c.limit);
    EXPECT_EQ(f.values().size(), c.valuesKept);
    // The field that trips the limit is not counted as read, so the count stays within it.
    EXPECT_LE(f.fieldsRead(), kMaxFormFields);
  }
  // The second argument replaces the default field limit: with 2, the third field trips it, while
  // exactly two fields pass.
  EXPECT_EQ(Form::Parse("a&b&c", 2).limit(), FormLimit::TooManyFields);
  EXPECT_EQ(Form::Parse("a&b", 2).limit(), FormLimit::None);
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
  // Appending a form to itself reads the list that is being extended; it must double the entries
  // once, so the single c becomes two.
  f.append(f);
  EXPECT_EQ(f.all("c").size(), 2u);

  Form g = Form::Parse("a=1");
  // With a limit of 2 this parse reads the invalid name and b, then stops at c. Appending must
  // carry over the invalid mark and the limit, and add the counts: 1 + 2 = 3.
  g.append(Form::Parse("name=%FF&b&c", 2));
  EXPECT_TRUE(g.invalid("name"));
  EXPECT_EQ(g.limit(), FormLimit::TooManyFields);
  EXPECT_EQ(g.fieldsRead(), 3u);
}

struct RequestCase {
  const char* name;
  const char* method;
  const char* target;
  const char* contentType;  // nullptr: no header
  const char* body;
  // When false, makeRequest must refuse the target, and the expectations below are not looked at.
  bool ok;
  const char* path;
  // The query as sent, without decoding: "x=a+b" stays so here and becomes "a b" only in `query`.
  const char* rawQuery;
  Pairs query;
  // Body pairs come before query pairs. With company_id=3 in the body and 5 in the query both are
  // kept, but a lookup that returns the first match yields 3.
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
    // The header is left out altogether for nullptr, so that a missing content type is tested
    // rather than an empty one.
    if (c.contentType != nullptr) headers.emplace_back("Content-Type", c.contentType);
    Request req;
    ASSERT_EQ(makeRequest(c.method, c.target, headers, c.body, req), c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(req.method, c.method);
    // The target stays as received even in absolute form, where the path is cut down to "/main".
    EXPECT_EQ(req.target, c.target);
    EXPECT_EQ(req.path, c.path);
    EXPECT_EQ(req.rawQuery, c.rawQuery);
    // The raw body is kept even when it is not parsed as a form: the GET and text/plain rows
    // expect "a=1" here and an empty form.
    EXPECT_EQ(req.body, c.body);
    EXPECT_EQ(req.query.values(), c.query);
    EXPECT_EQ(req.form.values(), c.form);
  }
}

// The query and the body share one field limit; a request past a limit is
// still made (the path is fine), with the limit noted for the guard.
TEST(MakeRequestTest, TheFormAsAWholeKeepsTheLimits) {
  struct Case {
    const char* name;
    std::size_t queryFields;
    std::size_t bodyFields;
    FormLimit limit;
  };
  // The first two rows fix the shared limit at 10000 fields, 6000 + 4000 passing and one more
  // failing, so they must be adjusted if kMaxFormFields changes. The others follow the constant.
  constexpr Case kCases[] = {
      {"query and body within", 6000, 4000, FormLimit::None},
      {"together one too many", 6000, 4001, FormLimit::TooManyFields},
      {"the query alone too many", kMaxFormFields + 1, 0, FormLimit::TooManyFields},
      {"query past, body not read", kMaxFormFields + 1, 1, FormLimit::TooManyFields},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Request req;
    // The repeated pieces end in '&', but the empty piece after the last one is no field, so the
    // counts in the table are exact.
    ASSERT_TRUE(makeRequest("POST", "/void?" + repeated("q&", c.queryFields),
                            {{"Content-Type", "application/x-www-form-urlencoded"}},
                            repeated("b&", c.bodyFields), req));
    EXPECT_EQ(req.form.limit(), c.limit);
    EXPECT_LE(req.form.fieldsRead(), kMaxFormFields);
  }
  Request big;
  ASSERT_TRUE(makeRequest("POST", "/void", {{"Content-Type", "application/x-www-form-urlencoded"}},
                          "name=" + std::string(kMaxFormValueBytes + 1, 'x'), big));
  EXPECT_EQ(big.form.limit(), FormLimit::ValueTooLarge);
}

TEST(RefuseOversizedFormsTest, AnswersPlain413WithoutCallingTheHandler) {
  struct Case {
    const char* name;
    std::string body;
    int status;
    const char* text;
  };
  const Case kCases[] = {
      {"within the limits", "a=1", 200, "handled"},
      {"too many fields", repeated("a&", kMaxFormFields + 1), 413, "413 too many form fields\n"},
      {"a value too large", "a=" + std::string(kMaxFormValueBytes + 1, 'x'), 413, "413 form field too large\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    bool called = false;
    const Handler guarded = refuseOversizedForms([&](Response& w, Request&) {
      // Captured by reference to show whether the guard let the request through; the body text
      // alone would not reveal a handler that ran before being overruled.
      called = true;
      w.body = "handled";
    });
    Request req;
    ASSERT_TRUE(makeRequest("POST", "/companies", {{"Content-Type", "application/x-www-form-urlencoded"}},
                            c.body, req));
    Response resp;
    guarded(resp, req);
    // The handler sets no status, so the first row's 200 is what the response carries by default.
    EXPECT_EQ(resp.status, c.status);
    EXPECT_EQ(resp.body, c.text);
    EXPECT_EQ(called, c.status == 200);
    if (c.status == 413) {
      EXPECT_EQ(resp.header("Content-Type"), "text/plain; charset=utf-8");
    }
  }
}

TEST(RequestTest, HeadersAreFoundWithoutRegardToCase) {
  Request req;
  ASSERT_TRUE(makeRequest("GET", "/", {{"X-One", "1"}, {"x-one", "2"}, {"Range", "bytes=0-1"}}, "", req));
  // Of two headers that differ only in case, the first is returned.
  EXPECT_EQ(req.header("x-ONE"), "1");
  EXPECT_EQ(req.header("range"), "bytes=0-1");
  EXPECT_EQ(req.header("Missing"), "");

  Response resp;
  resp.headers = {{"Content-Type", "a"}, {"X", "1"}, {"content-type", "b"}};
  // Replaces the first match where it stands, keeping its spelling "Content-Type", and removes the
  // later "content-type", so a single value remains.
  resp.setHeader("CONTENT-TYPE", "c");
  EXPECT_EQ(resp.headers, (Headers{{"Content-Type", "c"}, {"X", "1"}}));
  resp.setHeader("Location", "/x");
  EXPECT_EQ(resp.header("location"), "/x");
}

}  // namespace
}  // namespace brindlow::http
