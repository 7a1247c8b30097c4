// The parts of the login that need no server: the start-up decision, the
// throttle on an injected clock, tokens and their hashes, password hashes,
// the cookie reader, and which forwarding headers are believed.
#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <string>
#include <vector>

#include "http/cookies.h"
#include "http/forwarded.h"
#include "login/exposure.h"
#include "login/password.h"
#include "login/throttle.h"
#include "login/token.h"

namespace brindlow {
namespace {

using namespace std::chrono_literals;

// Each row is one configuration. loginRequired either gives a value, saying whether a login is
// needed, or an error that refuses the start. The rows pair each kind of exposure (a listen
// address beyond loopback, a proxy in front) with and without a hash, then with the login setting
// forced off or on.
TEST(LoginExposureTest, RefusesToStartExposedWithoutAHash) {
  struct Case {
    const char* name;
    const char* listen;
    bool proxy;
    const char* hash;
    // Empty stands for a setting left out; then the hash and the exposure decide together.
    const char* login;
    bool starts;
    // Compared only when starts is true, because a refusal carries no value to read.
    bool required;
    const char* reason;  // part of the refusal
  };
  const Case kCases[] = {
      {"loopback, no hash: open", "127.0.0.1:8081", false, "", "", true, false, ""},
      {"localhost, no hash: open", "localhost:8081", false, "", "", true, false, ""},
      {"loopback with a hash", "127.0.0.1:8081", false, "$argon2id$x", "", true, true, ""},
      {"all interfaces, no hash", ":8081", false, "", "", false, false, "listen_addr :8081"},
      {"a LAN address, no hash", "192.168.1.5:8081", false, "", "", false, false, "reachable from other machines"},
      {"IPv6 any, no hash", "[::]:8081", false, "", "", false, false, "listen_addr [::]:8081"},
      {"all interfaces with a hash", "0.0.0.0:8081", false, "$argon2id$x", "", true, true, ""},
      {"behind a proxy, no hash", "127.0.0.1:8081", true, "", "", false, false, "trusted_proxies is set"},
      {"behind a proxy with a hash", "127.0.0.1:8081", true, "$argon2id$x", "", true, true, ""},
      {"exposed, login off on purpose", ":8081", true, "", "off", true, false, ""},
      {"a hash, login off on purpose", "127.0.0.1:8081", false, "$argon2id$x", "off", true, false, ""},
      {"login on without a hash", "127.0.0.1:8081", false, "", "on", false, false, "\"login\" is \"on\""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const Result<bool> r = login::loginRequired(
        {.listenAddr = c.listen, .behindProxy = c.proxy, .passwordHash = c.hash, .loginSetting = c.login});
    // This has to be an ASSERT: the branches below read value() or error() according to c.starts,
    // so a mismatch must end the test here.
    ASSERT_EQ(r.ok(), c.starts) << r.error().text();
    if (c.starts) {
      EXPECT_EQ(r.value(), c.required);
    } else {
      // A refusal has to say what triggered it and name both ways out: making a hash with
      // -hash-password, or turning the login off in the configuration.
      EXPECT_NE(r.error().text().find(c.reason), std::string::npos) << r.error().text();
      EXPECT_NE(r.error().text().find("-hash-password"), std::string::npos) << r.error().text();
      EXPECT_NE(r.error().text().find("\"login\": \"off\""), std::string::npos) << r.error().text();
    }
  }
}

class LoginThrottleTest : public ::testing::Test {
 protected:
  // Declared before the throttle, which is constructed from it; members are initialised in the
  // order of declaration. The throttle sees each later advance of this same clock.
  ManualClock clock{Time(Time::WallClock::from_time_t(1'741'165'200))};
  login::LoginThrottle throttle{clock};
};

TEST_F(LoginThrottleTest, FiveFailuresShutTheClientOutUntilTheWindowPasses) {
  // Failures fall at minutes 0, 1, 2 and 3, and the loop leaves the clock at minute 4.
  for (int i = 0; i < 4; ++i) {
    throttle.recordFailure("192.0.2.1");
    clock.advance(1min);
  }
  EXPECT_EQ(throttle.retryAfterSeconds("192.0.2.1"), 0);
  throttle.recordFailure("192.0.2.1");  // the fifth, 4 minutes after the first
  // The wait runs until the oldest of the five is 15 minutes old: 15 - 4 = 11 minutes.
  EXPECT_EQ(throttle.retryAfterSeconds("192.0.2.1"), 11 * 60);
  EXPECT_EQ(throttle.retryAfterSeconds("192.0.2.2"), 0) << "another client is not held back";

  // The first failure leaves the window 15 minutes after it: then four
  // remain, and one more try is allowed.
  clock.advance(11min - 500ms);
  // Half a second is left. Rounded down it would read 0, which means "try now", while the client
  // is still held back.
  EXPECT_EQ(throttle.retryAfterSeconds("192.0.2.1"), 1) << "rounded up to whole seconds";
  clock.advance(500ms);
  // At exactly 15 minutes the first failure no longer counts, so the end of the window lies
  // outside it.
  EXPECT_EQ(throttle.retryAfterSeconds("192.0.2.1"), 0);
  // Now at minute 15, the failures that count are those of minutes 1, 2, 3, 4 and 15, five again.
  // The oldest leaves at minute 16, hence 60 seconds.
  throttle.recordFailure("192.0.2.1");
  EXPECT_EQ(throttle.retryAfterSeconds("192.0.2.1"), 60) << "the second failure leaves a minute later";
}

TEST_F(LoginThrottleTest, FailuresFurtherApartThanTheWindowNeverAddUp) {
  for (int i = 0; i < 20; ++i) {
    throttle.recordFailure("192.0.2.1");
    EXPECT_EQ(throttle.retryAfterSeconds("192.0.2.1"), 0) << i;
    // Four gaps of 3 min 46 s make 15 min 4 s, so when a failure is recorded the fourth one before
    // it has already left the window and at most four count.
    clock.advance(3min + 46s);  // five of them span more than 15 minutes
  }
}

TEST_F(LoginThrottleTest, ASuccessForgetsTheFailures) {
  // Four is one short of the limit. If the success did not clear them, the single failure after it
  // would be the fifth and shut the client out.
  for (int i = 0; i < 4; ++i) throttle.recordFailure("192.0.2.1");
  throttle.recordSuccess("192.0.2.1");
  throttle.recordFailure("192.0.2.1");
  EXPECT_EQ(throttle.retryAfterSeconds("192.0.2.1"), 0);
}

// A flood of addresses cannot grow the table without bound; the stalest
// make room, so a client throttled just now stays throttled.
TEST_F(LoginThrottleTest, TracksABoundedNumberOfClients) {
  auto flood = [&](int from, int count) {
    for (int i = from; i < from + count; ++i) {
      clock.advance(1ms);
      throttle.recordFailure("10.0." + std::to_string(i / 256) + "." + std::to_string(i % 256));
    }
  };
  // Fills the table to its limit, so every new client from here on needs room made for it.
  flood(0, static_cast<int>(login::LoginThrottle::kMaxClients));
  for (int i = 0; i < 5; ++i) throttle.recordFailure("198.51.100.7");
  // These start at 100,000 to stay clear of the first flood's addresses. The client shut out above
  // is newer than the first flood, so the older entries must go before it does.
  flood(100'000, 100);
  EXPECT_LE(throttle.trackedClients(), login::LoginThrottle::kMaxClients);
  EXPECT_GT(throttle.retryAfterSeconds("198.51.100.7"), 0);
}

TEST(LoginTokenTest, TokensAreRandomWellFormedAndStoredOnlyAsAHash) {
  std::set<std::string> seen;
  for (int i = 0; i < 100; ++i) {
    const std::string token = login::newToken();
    EXPECT_TRUE(login::isWellFormedToken(token)) << token;
    // insert reports false for a value already in the set, so a repeated token fails here.
    EXPECT_TRUE(seen.insert(token).second);
    const std::string hash = login::tokenHash(token);
    EXPECT_EQ(hash.size(), 64u);
    EXPECT_NE(hash, token);
    // The hash has no salt, unlike a password's: the same token must give the same hash each time,
    // or a stored hash could not be matched to the token a browser sends.
    EXPECT_EQ(hash, login::tokenHash(token));
  }
  // In order: empty, far too short, 63 digits, capitals, 65 digits, and 64 characters ending in a
  // letter that is not a hex digit. A token is exactly 64 lower-case hex digits.
  for (const char* bad : {"", "abc", "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcde",
                          "0123456789ABCDEF0123456789abcdef0123456789abcdef0123456789abcdef",
                          "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdefa",
                          "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdeg"}) {
    EXPECT_FALSE(login::isWellFormedToken(bad)) << bad;
  }
}

TEST(LoginPasswordTest, HashesVerifyOnlyTheirPassword) {
  const Result<std::string> hash = login::hashPassword("correct horse");
  ASSERT_TRUE(hash.ok()) << hash.error().text();
  EXPECT_TRUE(hash.value().starts_with("$argon2id$"));
  EXPECT_TRUE(login::isPasswordHash(hash.value()));
  EXPECT_TRUE(login::verifyPassword(hash.value(), "correct horse"));
  // One letter short, so a comparison that accepted a prefix of the password would fail here.
  EXPECT_FALSE(login::verifyPassword(hash.value(), "correct hors"));
  EXPECT_FALSE(login::verifyPassword(hash.value(), ""));
  EXPECT_NE(login::hashPassword("correct horse").value(), hash.value()) << "each hash has its own salt";
  // The cut hash still begins with the right prefix, so checking the prefix alone is not enough.
  // The last entry is the password itself where a hash belongs: it must not verify, although it
  // equals what is typed.
  for (const std::string& bad : {std::string(""), std::string("$argon2id$"), hash.value().substr(0, 40),
                                std::string("correct horse")}) {
    EXPECT_FALSE(login::isPasswordHash(bad)) << bad;
    EXPECT_FALSE(login::verifyPassword(bad, "correct horse")) << bad;
  }
}

TEST(CookieTest, ReadsTheNamedCookie) {
  struct Case {
    std::vector<std::string> headers;
    const char* value;
  };
  // The name must match whole, so a longer name that merely starts or ends with it is passed over.
  // A missing cookie, or a name without "=", reads as empty; quotes round the value are dropped;
  // with duplicates the first wins.
  const Case kCases[] = {
      {{}, ""},
      {{"brindlow_session=abc"}, "abc"},
      {{"a=1; brindlow_session=abc; b=2"}, "abc"},
      {{"a=1;brindlow_session=abc"}, "abc"},
      {{"x_brindlow_session=abc"}, ""},
      {{"brindlow_session_x=abc"}, ""},
      {{"brindlow_session"}, ""},
      {{"brindlow_session=\"abc\""}, "abc"},
      {{"a=1", "brindlow_session=abc"}, "abc"},
      {{"brindlow_session=first; brindlow_session=second"}, "first"},
  };
  for (const Case& c : kCases) {
    http::Request r;
    for (const std::string& h : c.headers) r.headers.emplace_back("Cookie", h);
    EXPECT_EQ(http::cookieValue(r, "brindlow_session"), c.value) << (c.headers.empty() ? "" : c.headers[0]);
  }
  // Compared as whole strings, so any change to the attributes or their order shows here. Secure
  // is added only when the last argument is true.
  EXPECT_EQ(http::setCookieValue("s", "v", 60, false), "s=v; Path=/; Max-Age=60; HttpOnly; SameSite=Strict");
  EXPECT_EQ(http::setCookieValue("s", "v", 60, true), "s=v; Path=/; Max-Age=60; HttpOnly; SameSite=Strict; Secure");
}

TEST(AddressRangeTest, ParsesAndMatches) {
  struct Case {
    const char* range;
    const char* address;
    bool contains;
  };
  const Case kCases[] = {
      {"127.0.0.1", "127.0.0.1", true},        {"127.0.0.1", "127.0.0.2", false},
      {"10.0.0.0/8", "10.255.3.4", true},      {"10.0.0.0/8", "11.0.0.1", false},
      {"192.168.1.128/25", "192.168.1.200", true}, {"192.168.1.128/25", "192.168.1.100", false},
      {"0.0.0.0/0", "203.0.113.9", true},      {"::1", "::1", true},
      {"::1", "127.0.0.1", false},             {"2001:db8::/32", "2001:db8:1::5", true},
      {"2001:db8::/32", "2001:db9::5", false}, {"127.0.0.1", "::ffff:127.0.0.1", true},
      {"::ffff:10.0.0.0/104", "10.1.2.3", true}, {"[::1]", "::1", true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.range) + " " + c.address);
    const auto range = http::AddressRange::parse(c.range);
    // Both parse results are dereferenced below, so an empty one must end the test.
    ASSERT_TRUE(range.has_value());
    const auto address = http::IpAddress::parse(c.address);
    ASSERT_TRUE(address.has_value());
    EXPECT_EQ(range->contains(*address), c.contains);
  }
  // Host names are not looked up but refused. A prefix length may be at most 32 for IPv4 and 128
  // for IPv6, and must be present once a slash is; a trailing space is refused as well.
  for (const char* bad : {"", "proxy.lan", "10.0.0.0/33", "::/129", "10.0.0.0/", "10.0.0.0/x", "1.2.3",
                          "10.0.0.0/8/8", "1.2.3.4 "}) {
    EXPECT_FALSE(http::AddressRange::parse(bad).has_value()) << bad;
  }
}

TEST(TrustedProxiesTest, BelievesForwardingHeadersFromTrustedPeersOnly) {
  struct Case {
    const char* name;
    const char* peer;
    std::vector<std::string> forwardedFor;  // one header each
    const char* proto;                      // nullptr: absent
    const char* client;
    bool https;
  };
  const Case kCases[] = {
      {"no proxy headers", "127.0.0.1", {}, nullptr, "127.0.0.1", false},
      {"through the proxy", "127.0.0.1", {"203.0.113.9"}, "https", "203.0.113.9", true},
      {"plain HTTP through the proxy", "127.0.0.1", {"203.0.113.9"}, "http", "203.0.113.9", false},
      {"spoofed by a client, appended by the proxy", "127.0.0.1", {"198.51.100.1, 203.0.113.9"}, "https",
       "203.0.113.9", true},
      {"a chain of trusted proxies", "127.0.0.1", {"203.0.113.9, 10.1.2.3"}, "https", "203.0.113.9", true},
      {"two headers are one list", "127.0.0.1", {"203.0.113.9", "10.1.2.3"}, nullptr, "203.0.113.9", false},
      {"only trusted hops: the farthest", "127.0.0.1", {"10.0.0.1, 10.0.0.2"}, nullptr, "10.0.0.1", false},
      {"garbage stops the walk", "127.0.0.1", {"203.0.113.9, nonsense, 10.0.0.2"}, nullptr, "10.0.0.2", false},
      {"a hop with its port", "127.0.0.1", {"203.0.113.9:4711"}, nullptr, "203.0.113.9", false},
      {"an IPv6 hop with its port", "127.0.0.1", {"[2001:db8::7]:4711"}, nullptr, "2001:db8::7", false},
      {"proto set twice: the nearest proxy's", "127.0.0.1", {"203.0.113.9"}, "https, http", "203.0.113.9",
       false},
      {"proto in capitals", "127.0.0.1", {}, "HTTPS", "127.0.0.1", true},
      {"from a client directly", "198.51.100.1", {"127.0.0.1"}, "https", "198.51.100.1", false},
      {"from a client directly, IPv6", "2001:db8::1", {"10.0.0.1"}, "https", "2001:db8::1", false},
  };
  const auto proxies = http::TrustedProxies::parse({"127.0.0.1", "10.0.0.0/8"});
  ASSERT_TRUE(proxies.ok());
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    http::Request r;
    r.remoteAddress = c.peer;
    for (const std::string& h : c.forwardedFor) r.headers.emplace_back("X-Forwarded-For", h);
    if (c.proto) r.headers.emplace_back("X-Forwarded-Proto", c.proto);
    // Works out clientAddress and https from remoteAddress and the headers, so those must be set
    // first.
    proxies.value().apply(r);
    EXPECT_EQ(r.clientAddress, c.client);
    EXPECT_EQ(r.https, c.https);
  }
  // One bad entry refuses the whole list rather than being skipped, and the error names it.
  EXPECT_FALSE(http::TrustedProxies::parse({"127.0.0.1", "proxy.lan"}).ok());
  EXPECT_NE(http::TrustedProxies::parse({"proxy.lan"}).error().text().find("proxy.lan"), std::string::npos);
}

}  // namespace
}  // namespace brindlow
