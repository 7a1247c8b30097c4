// The login as the program serves it, over both stores, on a hand-moved
// clock: which requests pass with and without a session (valid, expired,
// forged, malformed and another instance's tokens), the login's return
// path, the cookie's attributes on HTTP and behind an HTTPS proxy, the
// throttle, and what the log says.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cctype>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "login/password.h"
#include "login/token.h"
#include "repository/memory.h"
#include "repository/sqlite.h"
#include "server.h"
#include "store_fixture.h"

namespace brindlow {
namespace {

using namespace std::chrono_literals;
using repository::StoreKind;
using ::testing::HasSubstr;
using ::testing::Not;

// The spaces make each login depend on the form encoding being undone correctly.
constexpr const char* kPassword = "correct horse battery";
// The one peer that Instance trusts to forward addresses; kVisitor, the default peer of a request,
// is not trusted.
constexpr const char* kProxy = "10.0.0.1";
constexpr const char* kVisitor = "203.0.113.9";

const std::string& passwordHash() {
  // Hashed once and shared by all instances, because Argon2 is slow by design and nearly every
  // test here builds a server.
  static const std::string hash = login::hashPassword(kPassword).value();
  return hash;
}

// A URL-encoded body, as a browser's form sends it.
std::string formBody(const std::vector<std::pair<std::string, std::string>>& fields) {
  std::string out;
  for (const auto& [name, value] : fields) {
    if (!out.empty()) out += '&';
    // Only values are encoded; names go out as they are, so callers must pass plain ones.
    out += name + '=';
    for (const char c : value) {
      // std::isalnum is undefined for negative values, which a plain char can hold for bytes above
      // 127.
      const auto u = static_cast<unsigned char>(c);
      if (std::isalnum(u) || c == '-' || c == '.' || c == '_' || c == '~') {
        out += c;
      } else {
        // Every other byte becomes a percent sign and two hex digits, so a space is sent as %20
        // and "/" as %2F.
        out += fmt::format("%{:02X}", u);
      }
    }
  }
  return out;
}

// A response with the headers the tests compare most already read out. A header the response lacks
// leaves its string empty; raw keeps the response for the others.
struct Answer {
  int status = 0;
  std::string location;
  std::string hxRedirect;
  std::string setCookie;
  std::string body;
  http::Response raw;
};

// One program: a store of the kind, the Server with a login, its routes.
class Instance {
 public:
  // The clock and the log are the caller's and must outlive the instance: the tests move the clock
  // while the server runs on it, and the sink appends to the log by reference.
  Instance(StoreKind kind, const Clock& clock, std::vector<std::string>& log) {
    Config c;
    c.ListenAddr = "127.0.0.1:0";
    c.PasswordHash = passwordHash();
    // The session tests count on these two limits: 12 hours idle, and 30 days in all, which is
    // also the cookie's Max-Age.
    c.SessionIdleMinutes = 12 * 60;
    c.SessionLifetimeDays = 30;
    c.TrustedProxies = {kProxy};
    std::unique_ptr<repository::Repository> store;
    if (kind == StoreKind::Memory) {
      store = repository::NewMemoryRepository(clock);
    } else {
      // Each SQLite instance gets a directory of its own, so two instances in one test share no
      // sessions.
      dir_ = std::make_unique<repository::TempDir>();
      auto opened = repository::OpenSqliteRepository((dir_->path() / "store.db").string(), clock);
      // Set-up failures throw because the fatal ASSERT macros cannot be used in a constructor; the
      // test then fails before it sends anything.
      if (!opened.ok()) throw std::runtime_error(opened.error().text());
      store = std::move(opened).value();
      if (Error err = store->Migrate()) throw std::runtime_error(err.text());
    }
    auto sink = [&log](std::string_view line) { log.emplace_back(line); };
    // Both loggers write to the one sink, so a search of the log covers what either of them says.
    server_ = std::make_unique<Server>(c, std::move(store), Logger(sink, "", false), Logger(sink, "", false),
                                       Time(), clock);
    // A returned error converts to true, so this branch is the failure.
    if (server_->parseTemplates()) throw std::runtime_error("templates");
    service_ = routes(*server_);
  }

  // Passes a request straight to the routes, with no socket in between. That is why the peer
  // address is an argument here and has to be set by hand.
  Answer send(std::string method, std::string target, http::Headers headers = {}, std::string body = {},
              std::string peer = kVisitor) {
    // The server reads a body as form fields only under this content type; a request without a
    // body carries none.
    if (!body.empty()) headers.emplace_back("Content-Type", "application/x-www-form-urlencoded");
    http::Request r;
    // EXPECT rather than ASSERT, since a fatal assertion cannot return from a function that has a
    // result.
    EXPECT_TRUE(http::makeRequest(std::move(method), std::move(target), std::move(headers), std::move(body), r));
    r.remoteAddress = std::move(peer);
    Answer a;
    service_.handle(a.raw, r);
    a.status = a.raw.status;
    a.location = std::string(a.raw.header("Location"));
    a.hxRedirect = std::string(a.raw.header("HX-Redirect"));
    a.setCookie = std::string(a.raw.header("Set-Cookie"));
    a.body = a.raw.body;
    return a;
  }
  Answer get(std::string target, const std::string& token = "") {
    http::Headers h;
    // An empty token sends no Cookie header at all, rather than a cookie with an empty value.
    if (!token.empty()) h.emplace_back("Cookie", "brindlow_session=" + token);
    return send("GET", std::move(target), std::move(h));
  }
  Answer login(std::string password, std::string next = "/", http::Headers h = {}, std::string peer = kVisitor) {
    return send("POST", "/login", std::move(h), formBody({{"password", password}, {"next", next}}),
                std::move(peer));
  }
  // The token of a fresh login.
  std::string token() {
    const Answer a = login(kPassword);
    EXPECT_EQ(a.status, 303) << a.body;
    // The header reads "brindlow_session=", the token, then "; Path=/" and so on: the token lies
    // between the first "=" and the first ";".
    const auto start = a.setCookie.find('=') + 1;
    return a.setCookie.substr(start, a.setCookie.find(';') - start);
  }

 private:
  std::unique_ptr<repository::TempDir> dir_;  // outlives the store
  std::unique_ptr<Server> server_;
  // Built from the server, so it is declared after it and destroyed first.
  http::Service service_;
};

class LoginTest : public ::testing::TestWithParam<StoreKind> {
 protected:
  ManualClock clock{repository::startOfTest()};
  std::vector<std::string> log;
  // Declared last because it is built from the clock and the log above it.
  Instance app{GetParam(), clock, log};
};

TEST_P(LoginTest, RequestsWithAndWithoutASession) {
  // Taken before the clock moves, so one second past the 12 idle hours it has run out, while the
  // token taken next is fresh.
  const std::string expired = app.token();
  clock.advance(12h + 1s);
  const std::string valid = app.token();
  std::vector<std::string> otherLog;
  // The other instance has the same password and clock but its own store, so only the missing
  // session record can make this token fail.
  const std::string otherInstance = Instance(GetParam(), clock, otherLog).token();
  // Of the right form but never issued: it passes any check of its shape and must fail for want of
  // a session. The hash in the last row tests the same, as it is as long as a token; whoever reads
  // a stored hash cannot log in with it.
  const std::string forged = login::newToken();

  struct Case {
    const char* name;
    const char* method;
    const char* target;
    std::string cookie;  // the brindlow_session value; empty: no cookie
    bool htmx;
    int status;
    const char* location;  // Location, or HX-Redirect for htmx
  };
  // A page request is sent to the login with its path in next, encoded; plain "/" is the default
  // and left out, and a POST carries none, as it could not be repeated by a GET. An htmx request
  // gets 401 and HX-Redirect instead, since a 303 would be followed unseen and the login page put
  // into the fragment's place. Its next comes from the page the browser shows (company_id=3), not
  // from the fragment's own address.
  const Case kCases[] = {
      {"page without a session", "GET", "/", "", false, 303, "/login"},
      {"page with a query", "GET", "/?company_id=1&assignment_id=2", "", false, 303,
       "/login?next=/%3Fcompany_id%3D1%26assignment_id%3D2"},
      {"fragment by htmx", "GET", "/main?company_id=1", "", true, 401, "/login?next=/%3Fcompany_id%3D3"},
      {"a change without a session", "POST", "/companies", "", false, 303, "/login"},
      {"an unknown path", "GET", "/companies/5", "", false, 303, "/login?next=/companies/5"},
      {"another method", "DELETE", "/companies/5/delete", "", false, 303, "/login"},
      {"the stylesheet", "GET", "/static/app.css", "", false, 200, ""},
      {"the health check", "GET", "/healthz", "", false, 200, ""},
      {"the login page", "GET", "/login", "", false, 200, ""},
      {"a valid session", "GET", "/", valid, false, 200, ""},
      {"a valid session, fragment", "GET", "/main", valid, true, 200, ""},
      {"a valid session, change", "POST", "/companies", valid, false, 200, ""},
      {"a forged token", "GET", "/", forged, false, 303, "/login"},
      {"an expired token", "GET", "/", expired, false, 303, "/login"},
      {"an expired token, fragment", "GET", "/main", expired, true, 401, "/login?next=/%3Fcompany_id%3D3"},
      {"another instance's token", "GET", "/", otherInstance, false, 303, "/login"},
      {"a token in capitals", "GET", "/", [&] {
         std::string t = valid;
         for (char& c : t) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
         return t;
       }(),
       false, 303, "/login"},
      {"a token cut short", "GET", "/", valid.substr(0, 63), false, 303, "/login"},
      {"the token's hash", "GET", "/", login::tokenHash(valid), false, 303, "/login"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    http::Headers h;
    // Another cookie comes first, so the session has to be picked out by its name.
    if (!c.cookie.empty()) h.emplace_back("Cookie", "theme=dark; brindlow_session=" + c.cookie);
    if (c.htmx) {
      h.emplace_back("HX-Request", "true");
      h.emplace_back("HX-Current-URL", "http://127.0.0.1:8081/?company_id=3");
    }
    std::string body = std::string(c.method) == "POST" ? "name=Acme" : "";
    const Answer a = app.send(c.method, c.target, h, body);
    EXPECT_EQ(a.status, c.status) << a.body;
    // The two kinds of request are told where to go in different headers, so each row compares its
    // own.
    EXPECT_EQ(c.htmx ? a.hxRedirect : a.location, c.location);
  }
}

TEST_P(LoginTest, SessionsEndWhenIdleOrPastTheirLifetime) {
  const std::string idle = app.token();
  const std::string busy = app.token();
  // Used every 11 hours the busy one lives on; the idle one ends at 12 hours.
  clock.advance(11h);
  EXPECT_EQ(app.get("/", busy).status, 200);
  // The clock is now a second short of 12 hours after the logins. Both sessions are used here,
  // which starts their idle time anew.
  clock.advance(1h - 1s);
  EXPECT_EQ(app.get("/", idle).status, 200) << "just inside the idle limit";
  EXPECT_EQ(app.get("/", busy).status, 200);
  // Exactly 12 hours after that last use: reaching the idle limit already ends a session.
  clock.advance(12h);
  EXPECT_EQ(app.get("/", idle).status, 303) << "12 hours after its last use";
  EXPECT_EQ(app.get("/", busy).status, 303) << "no use for 12 hours either";

  // Used every 11 hours, a session still ends 30 days (720 hours) after
  // the login.
  const std::string steady = app.token();
  for (int use = 1; use <= 65; ++use) {
    clock.advance(11h);
    ASSERT_EQ(app.get("/", steady).status, 200) << "hour " << 11 * use;
  }
  clock.advance(5h - 1s);
  EXPECT_EQ(app.get("/", steady).status, 200) << "a second before the lifetime ends";
  clock.advance(1s);
  EXPECT_EQ(app.get("/", steady).status, 303) << "30 days after the login, however busy";
}

TEST_P(LoginTest, LogoutEndsTheSession) {
  const std::string token = app.token();
  const std::string other = app.token();
  const Answer out = app.send("POST", "/logout", {{"Cookie", "brindlow_session=" + token}});
  EXPECT_EQ(out.status, 303);
  EXPECT_EQ(out.location, "/login");
  // An empty value with Max-Age=0 makes the browser drop its cookie.
  EXPECT_THAT(out.setCookie, HasSubstr("brindlow_session=;"));
  EXPECT_THAT(out.setCookie, HasSubstr("Max-Age=0"));
  // The old token is sent again all the same: the session must be gone on the server, not just in
  // the browser.
  EXPECT_EQ(app.get("/", token).status, 303);
  EXPECT_EQ(app.get("/", other).status, 200) << "other sessions stay";
}

TEST_P(LoginTest, LoginReturnsToSameSitePathsOnly) {
  struct Case {
    const char* next;
    const char* location;
  };
  // Only a path on this site is followed. Browsers read "//host" as another site, treat a
  // backslash like a slash, and strip tabs from an address, so all three fall back to "/". So does
  // "/login", which would only show the login again.
  const Case kCases[] = {
      {"/about", "/about"},
      {"/?company_id=1&assignment_id=2", "/?company_id=1&assignment_id=2"},
      {"", "/"},
      {"https://evil.example/", "/"},
      {"//evil.example/", "/"},
      {"/\\evil.example/", "/"},
      {"/\tevil", "/"},
      {"javascript:alert(1)", "/"},
      {"/login", "/"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.next);
    const Answer a = app.login(kPassword, c.next);
    EXPECT_EQ(a.status, 303);
    EXPECT_EQ(a.location, c.location);
  }
  // The login page carries the path on, escaped.
  const Answer page = app.get("/login?next=/%3Fa%3D1%22%3E");
  EXPECT_THAT(page.body, HasSubstr(R"(name="next" value="/?a=1&quot;&gt;")"));
}

TEST_P(LoginTest, CookieAttributesOnHttpAndBehindAnHttpsProxy) {
  struct Case {
    const char* name;
    const char* peer;
    const char* proto;  // X-Forwarded-Proto; nullptr: absent
    bool secure;
  };
  // The same header counts from the proxy and is ignored from a visitor, who could otherwise claim
  // HTTPS over plain HTTP.
  const Case kCases[] = {
      {"plain HTTP", kVisitor, nullptr, false},
      {"an HTTPS claim from a client", kVisitor, "https", false},
      {"through the proxy over HTTPS", kProxy, "https", true},
      {"through the proxy over HTTP", kProxy, "http", false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    http::Headers h;
    if (c.proto) h.emplace_back("X-Forwarded-Proto", c.proto);
    const Answer a = app.login(kPassword, "/", h, c.peer);
    ASSERT_EQ(a.status, 303);
    EXPECT_THAT(a.setCookie, ::testing::MatchesRegex("brindlow_session=[0-9a-f]{64}; .*"));
    // 2592000 seconds are the 30 days of the session's lifetime (30 * 24 * 3600).
    for (const char* attribute : {"; Path=/", "; HttpOnly", "; SameSite=Strict", "; Max-Age=2592000"}) {
      EXPECT_THAT(a.setCookie, HasSubstr(attribute));
    }
    // Checked both ways: over plain HTTP a browser would not keep a Secure cookie and the login
    // would not last, while over HTTPS the attribute must be there.
    EXPECT_EQ(a.setCookie.find("Secure") != std::string::npos, c.secure) << a.setCookie;
    EXPECT_EQ(!a.raw.header("Strict-Transport-Security").empty(), c.secure);
  }
}

TEST_P(LoginTest, FailedLoginsAreThrottledPerClientUntilTheWindowPasses) {
  // Wrong attempts at minutes 0 to 4, each still answered 401; the clock then stands at minute 5.
  for (int i = 0; i < 5; ++i) {
    const Answer a = app.login("wrong " + std::to_string(i));
    EXPECT_EQ(a.status, 401);
    EXPECT_THAT(a.body, HasSubstr("Wrong password."));
    EXPECT_TRUE(a.setCookie.empty());
    clock.advance(1min);
  }
  // Now even the right password waits; the first failure was 5 minutes ago.
  Answer refused = app.login(kPassword);
  EXPECT_EQ(refused.status, 429);
  // The first failure leaves the 15-minute window in 10 minutes, given as 600 seconds here and in
  // words on the page.
  EXPECT_EQ(refused.raw.header("Retry-After"), "600");
  EXPECT_THAT(refused.body, HasSubstr("Too many failed attempts. Try again in 10 minutes."));
  EXPECT_TRUE(refused.setCookie.empty());

  // Another client, and the same client through the proxy, are not held back.
  EXPECT_EQ(app.login(kPassword, "/", {}, "198.51.100.4").status, 303);
  EXPECT_EQ(app.login(kPassword, "/", {{"X-Forwarded-For", "198.51.100.5"}}, kProxy).status, 303);
  // Behind the proxy it is the forwarded client that is throttled.
  for (int i = 0; i < 5; ++i) app.login("wrong", "/", {{"X-Forwarded-For", "198.51.100.6"}}, kProxy);
  EXPECT_EQ(app.login(kPassword, "/", {{"X-Forwarded-For", "198.51.100.6"}}, kProxy).status, 429);
  // Same proxy, different forwarded client: had the failures been counted against the proxy's
  // address, this login would be refused too.
  EXPECT_EQ(app.login(kPassword, "/", {{"X-Forwarded-For", "198.51.100.7"}}, kProxy).status, 303);

  clock.advance(10min - 1s);
  EXPECT_EQ(app.login(kPassword).status, 429);
  clock.advance(1s);
  // Fifteen minutes after the first failure four remain, and a login passes. The refused tries in
  // between were not counted as failures, or the client would still be shut out.
  EXPECT_EQ(app.login(kPassword).status, 303);
}

TEST_P(LoginTest, TheLogNamesTheClientNeverThePasswordOrToken) {
  (void)app.login("hunter2 wrong", "/", {{"X-Forwarded-For", "198.51.100.8"}}, kProxy);
  const Answer ok = app.login(kPassword);
  // "brindlow_session=" is 17 characters long, and the token's 64 follow it.
  const std::string token = ok.setCookie.substr(17, 64);
  (void)app.get("/", token);
  std::string all;
  // The newline after each line lets the searches below prove that the address ends its line.
  for (const std::string& line : log) all += line + "\n";
  EXPECT_THAT(all, HasSubstr("login failed from 198.51.100.8\n"));
  EXPECT_THAT(all, HasSubstr("login from 203.0.113.9\n"));
  EXPECT_THAT(all, Not(HasSubstr("hunter2")));
  EXPECT_THAT(all, Not(HasSubstr(kPassword)));
  EXPECT_THAT(all, Not(HasSubstr(token)));
  // The hash is kept out as well, since it is what identifies the session in the store.
  EXPECT_THAT(all, Not(HasSubstr(login::tokenHash(token))));
}

TEST_P(LoginTest, EveryAnswerCarriesTheBrowserPolicies) {
  // Without a session these cover a page, a health check, a static file and two redirects, so the
  // headers cannot depend on which handler answers.
  for (const char* target : {"/login", "/healthz", "/static/app.css", "/", "/nowhere"}) {
    SCOPED_TRACE(target);
    const Answer a = app.get(target);
    EXPECT_EQ(a.raw.header("Content-Security-Policy"),
              "default-src 'self'; frame-ancestors 'none'; form-action 'self'; base-uri 'none'");
    EXPECT_EQ(a.raw.header("X-Content-Type-Options"), "nosniff");
    EXPECT_EQ(a.raw.header("Referrer-Policy"), "same-origin");
    EXPECT_EQ(a.raw.header("Cross-Origin-Opener-Policy"), "same-origin");
    EXPECT_EQ(a.raw.header("Strict-Transport-Security"), "") << "plain HTTP";
  }
}

// Runs each LoginTest once per store, with the store's name in the test's name.
INSTANTIATE_TEST_SUITE_P(Stores, LoginTest, ::testing::Values(StoreKind::Memory, StoreKind::Sqlite),
                         [](const auto& info) { return repository::storeKindName(info.param); });

// Durable sessions: a login made before a restart still opens the pages.
TEST(LoginDurableTest, SessionsSurviveARestart) {
  repository::TempDir dir;
  ManualClock clock{repository::startOfTest()};
  const std::string path = (dir.path() / "store.db").string();
  std::vector<std::string> log;
  // Opens the same database file each time, as a restarted program would. Migrate therefore also
  // runs on a file that is already migrated, and must succeed there.
  auto start = [&] {
    Config c;
    c.ListenAddr = "127.0.0.1:0";
    c.PasswordHash = passwordHash();
    auto opened = repository::OpenSqliteRepository(path, clock);
    EXPECT_TRUE(opened.ok());
    std::unique_ptr<repository::Repository> store = std::move(opened).value();
    EXPECT_FALSE(store->Migrate());
    auto s = std::make_unique<Server>(c, std::move(store), Logger([](std::string_view) {}, "", false),
                                      Logger([](std::string_view) {}, "", false), Time(), clock);
    EXPECT_FALSE(s->parseTemplates());
    return s;
  };
  auto call = [](Server& s, std::string method, std::string target, http::Headers h, std::string body) {
    http::Request r;
    if (!body.empty()) h.emplace_back("Content-Type", "application/x-www-form-urlencoded");
    EXPECT_TRUE(http::makeRequest(std::move(method), std::move(target), std::move(h), std::move(body), r));
    http::Response w;
    routes(s).handle(w, r);
    return w;
  };
  // Lives outside the block below, because it is all that is carried over from the first server to
  // the second.
  std::string cookie;
  {
    // The block destroys the first server, and the store it owns, before the second opens the
    // file.
    auto first = start();
    const http::Response w = call(*first, "POST", "/login", {}, formBody({{"password", kPassword}}));
    ASSERT_EQ(w.status, 303);
    // Keeps the name, "=" and the token, 81 characters, and drops the attributes: this is the form
    // in which a browser sends the cookie back.
    cookie = std::string(w.header("Set-Cookie")).substr(0, 17 + 64);
  }
  auto second = start();
  // The clock has not moved, so no time limit plays a part: the page opens only if the session was
  // read back from the file.
  EXPECT_EQ(call(*second, "GET", "/", {{"Cookie", cookie}}, "").status, 200);
}

}  // namespace
}  // namespace brindlow
