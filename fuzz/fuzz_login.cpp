// Raw HTTP requests through the login of the real Server: the cookie, the
// forwarding headers and the gate in front of every route. The first byte
// picks the peer (a trusted proxy, a visitor, an IPv6 peer, none); in a
// Cookie header "$TOKEN" stands for the token of this input's last
// successful login (password "pw"), so the fuzzer can reach the routes
// behind the gate too. The clock moves an hour per input, so no throttle
// outlasts a few inputs.
//
// Properties: without a live session only /login, /static/ and /healthz
// are answered, everything else is sent to the login; redirects stay on
// this site; every answer carries the browser policies; a cookie is set
// only by a successful login and is Secure exactly when a trusted proxy
// said HTTPS; HSTS never goes out to a client that is no proxy.
#include <sodium.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "check.h"
#include "http/cookies.h"
#include "http/forwarded.h"
#include "login/password.h"
#include "raw_requests.h"
#include "repository/memory.h"
#include "server.h"

namespace {

using namespace brindlow;

constexpr const char* kPeers[] = {"10.0.0.1", "203.0.113.9", "2001:db8::5", ""};

ManualClock& fuzzClock() {
  static ManualClock c(Time(Time::WallClock::from_time_t(1'741'165'200)));
  return c;
}

struct LoginFixture {
  std::unique_ptr<Server> server;
  http::Service service;
  http::TrustedProxies proxies;
};

// The cheapest hash libsodium makes: the fuzzer logs in often.
std::string cheapHash(const char* password) {
  FUZZ_CHECK(login::initCrypto());
  char out[crypto_pwhash_STRBYTES];
  FUZZ_CHECK(crypto_pwhash_str_alg(out, password, 2, crypto_pwhash_OPSLIMIT_MIN, crypto_pwhash_MEMLIMIT_MIN,
                                   crypto_pwhash_ALG_ARGON2ID13) == 0);
  return out;
}

LoginFixture& fixture() {
  static LoginFixture f = [] {
    Config cfg;
    cfg.ListenAddr = "127.0.0.1:8081";
    cfg.PaymentTermsDays = 8;
    cfg.MVGPercent = 25;
    cfg.PasswordHash = cheapHash("pw");
    cfg.TrustedProxies = {"10.0.0.1", "2001:db8::/32"};
    cfg.AllowedHosts = {"tracker.example"};
    const Logger quiet([](std::string_view) {}, "INFO\t", false);
    LoginFixture built;
    built.server = std::make_unique<Server>(cfg, repository::NewMemoryRepository(fuzzClock()), quiet, quiet,
                                            fuzzClock().now().add(resetInterval), fuzzClock());
    FUZZ_CHECK(!built.server->parseTemplates());
    FUZZ_CHECK(built.server->loginRequired());
    built.service = routes(*built.server);
    built.proxies = http::TrustedProxies::parse(cfg.TrustedProxies).value();
    return built;
  }();
  return f;
}

bool opensWithoutLogin(std::string_view path) {
  return path == "/login" || path == "/healthz" || path.starts_with("/static/");
}

bool sameSitePath(std::string_view location) {
  return location.starts_with('/') && !location.starts_with("//") && location.find('\\') == std::string_view::npos;
}

void replaceToken(http::Headers& headers, const std::string& token) {
  for (auto& [name, value] : headers) {
    if (name != "Cookie") continue;
    for (auto at = value.find("$TOKEN"); at != std::string::npos; at = value.find("$TOKEN", at + token.size())) {
      value.replace(at, 6, token);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  LoginFixture& f = fixture();
  fuzzClock().advance(std::chrono::hours(1));
  f.server->resetOnce(resetInterval);
  const std::string peer = kPeers[data[0] % std::size(kPeers)];
  const std::string_view in(reinterpret_cast<const char*>(data + 1), size - 1);

  std::string token;  // of this input's last login; none yet
  for (fuzz::RawRequest& raw : fuzz::splitRequests(in)) {
    replaceToken(raw.headers, token);
    http::Request req;
    if (!http::makeRequest(raw.method, raw.target, raw.headers, raw.body, req)) continue;
    req.remoteAddress = peer;
    http::Request forwarded = req;
    f.proxies.apply(forwarded);
    if (!f.proxies.trusts(peer)) {
      FUZZ_CHECK(forwarded.clientAddress == peer);
      FUZZ_CHECK(!forwarded.https);
    }
    const bool hadSession =
        !token.empty() && http::cookieValue(req, "brindlow_session") == token;

    http::Response resp;
    const bool refused = f.service.checkHead(resp, req);
    if (!refused) f.service.handle(resp, req);

    FUZZ_CHECK(!resp.header("Content-Security-Policy").empty());
    FUZZ_CHECK(resp.header("X-Content-Type-Options") == "nosniff");
    FUZZ_CHECK(resp.header("Strict-Transport-Security").empty() == !forwarded.https);
    const std::string_view location = resp.header("Location");
    if (!location.empty()) FUZZ_CHECK(sameSitePath(location));
    const std::string_view hx = resp.header("HX-Redirect");
    if (!hx.empty()) FUZZ_CHECK(hx.starts_with("/login"));

    const std::string_view cookie = resp.header("Set-Cookie");
    if (!cookie.empty()) {
      FUZZ_CHECK(req.path == "/login" || req.path == "/logout");
      FUZZ_CHECK(resp.status == 303);
      FUZZ_CHECK((cookie.find("; Secure") != std::string_view::npos) == forwarded.https);
      FUZZ_CHECK(cookie.find("; HttpOnly; SameSite=Strict") != std::string_view::npos);
      if (req.path == "/login") token = std::string(cookie.substr(17, 64));
      if (req.path == "/logout") token.clear();
    }

    if (refused || opensWithoutLogin(req.path) || hadSession) continue;
    // No live session: to the login, whatever was asked.
    if (resp.status == 303) {
      FUZZ_CHECK(location.starts_with("/login"));
    } else {
      FUZZ_CHECK(resp.status == 401);
      FUZZ_CHECK(hx.starts_with("/login"));
    }
  }
  return 0;
}
