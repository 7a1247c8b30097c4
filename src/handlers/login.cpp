// The login page, the login and logout, the redirect of a request without
// a session, and the health check.
#include <fmt/format.h>

#include <string>
#include <string_view>

#include "http/cookies.h"
#include "login/password.h"
#include "login/token.h"
#include "server.h"

namespace brindlow {
namespace {

struct loginView {
  std::string Next;
  std::string Error;
};

mustache::data loginData(const loginView& v) {
  mustache::data d;
  d["Version"] = std::string(Version);
  d["Next"] = v.Next;
  d["Error"] = v.Error;
  d["HasError"] = !v.Error.empty();
  return d;
}

// Where the login may send the browser afterwards: a path of this site,
// never another origin ("//host", "/\host"), nor the login page itself.
std::string safeReturnPath(std::string_view next) {
  // The last test is on the prefix, so it covers "/login?next=/x" and also any other path that
  // begins with those letters.
  if (next.empty() || next.front() != '/' || next.starts_with("//") || next.starts_with("/login")) return "/";
  for (const char c : next) {
    const auto u = static_cast<unsigned char>(c);
    // Spaces and control characters, line breaks among them, would not survive in a Location
    // header; browsers read a backslash as a slash.
    if (u <= 0x20 || u == 0x7f || c == '\\') return "/";
  }
  return std::string(next);
}

// Makes a path with its query fit into one query value: "/x?a=1&b=2" becomes "/x%3Fa%3D1%26b%3D2",
// so its own "&" does not end the value. Slashes stay readable.
std::string percentEncoded(std::string_view text) {
  std::string out;
  for (const char c : text) {
    // As unsigned, a byte from 0x80 up prints as two hex digits and not as a negative number.
    const auto u = static_cast<unsigned char>(c);
    const bool plain = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') ||
                       c == '-' || c == '.' || c == '_' || c == '~' || c == '/';
    out += plain ? std::string(1, c) : fmt::format("%{:02X}", u);
  }
  return out;
}

// The path and query of an absolute URL ("http://host/x?y" gives "/x?y").
std::string_view pathOfURL(std::string_view url) {
  const auto scheme = url.find("://");
  if (scheme == std::string_view::npos) return {};
  // The search starts after "://", or it would stop at the slashes of the scheme. A URL without a
  // scheme has already given an empty result, which safeReturnPath turns into "/".
  const auto path = url.find('/', scheme + 3);
  return path == std::string_view::npos ? std::string_view("/") : url.substr(path);
}

bool isHtmx(const Request& r) { return r.header("HX-Request") == "true"; }

// For log lines only; the throttle is keyed by the raw clientAddress.
std::string clientOf(const Request& r) { return r.clientAddress.empty() ? "unknown" : printable(r.clientAddress); }

}  // namespace

bool Server::hasLoginSession(const Request& r) {
  return loginSessions.check(http::cookieValue(r, login::kSessionCookie));
}

void Server::redirectToLogin(Response& w, const Request& r) {
  // An htmx request fetches a fragment: the user was on the page it came from.
  std::string_view wanted = "/";
  if (isHtmx(r)) {
    wanted = pathOfURL(r.header("HX-Current-URL"));
  } else if (r.method == "GET" || r.method == "HEAD") {
    // Other methods keep "/": after the login the browser comes back with a GET, which would not
    // repeat a form post.
    wanted = r.target;
  }
  const std::string next = safeReturnPath(wanted);
  const std::string location = next == "/" ? "/login" : "/login?next=" + percentEncoded(next);
  // Drops whatever the response already held, so that no part of it goes out with the redirect.
  w = Response{};
  // A plain 303 would be followed inside the htmx request, and the login page would land where the
  // fragment belongs.
  if (isHtmx(r)) {
    // htmx follows HX-Redirect with a whole-page load, whatever the status.
    http::answerPlainText(w, 401, "401 login required\n");
    w.setHeader("HX-Redirect", location);
    return;
  }
  http::answerPlainText(w, 303, "303 login required: " + location + "\n");
  w.setHeader("Location", location);
}

void Server::handleLoginForm(Response& w, const Request& r) {
  const std::string next = safeReturnPath(r.query.get("next"));
  // With login switched off, or a session already open, there is nothing to ask, so the browser
  // goes straight on to `next`.
  if (!loginOn || hasLoginSession(r)) {
    http::answerPlainText(w, 303, "303 see " + next + "\n");
    w.setHeader("Location", next);
    return;
  }
  render(w, "login_page", loginData({.Next = next, .Error = ""}));
}

void Server::handleLogin(Response& w, const Request& r) {
  const std::string next = safeReturnPath(r.form.get("next"));
  auto answerWithForm = [&](int status, std::string error) {
    render(w, "login_page", loginData({.Next = next, .Error = std::move(error)}));
    // Only a 200 is replaced, so that a failed render keeps its own error status.
    if (w.status == 200) w.status = status;
  };
  if (!loginOn) {
    http::answerPlainText(w, 303, "303 see /\n");
    w.setHeader("Location", "/");
    return;
  }
  const std::string client = clientOf(r);
  // Asked before the password is checked: a client that must wait is refused even with the right
  // password, and the refusal is not recorded as another failure. Zero means no wait.
  if (const int64_t wait = loginThrottle.retryAfterSeconds(r.clientAddress)) {
    info.log(fmt::format("login refused from {}: too many failed attempts", client));
    // Minutes are rounded up: 60 seconds give 1 minute, 61 give 2. The Retry-After header carries
    // the exact seconds.
    answerWithForm(429, fmt::format("Too many failed attempts. Try again in {} minute{}.", (wait + 59) / 60,
                                    (wait + 59) / 60 == 1 ? "" : "s"));
    w.setHeader("Retry-After", std::to_string(wait));
    return;
  }
  if (!login::verifyPassword(initialCfg.PasswordHash, r.form.get("password"))) {
    loginThrottle.recordFailure(r.clientAddress);
    info.log(fmt::format("login failed from {}", client));
    answerWithForm(401, "Wrong password.");
    return;
  }
  // The password was right, so this is recorded even if opening the session fails below; that
  // failure is not the client's and answers 503.
  loginThrottle.recordSuccess(r.clientAddress);
  Result<std::string> token = loginSessions.open();
  if (!token.ok()) {
    errl.log(fmt::format("login from {}: no session: {}", client, printable(token.error().text())));
    answerWithForm(503, "The login could not be recorded. Try again.");
    return;
  }
  info.log(fmt::format("login from {}", client));
  // The cookie is given the same lifetime as the sessions' own limit.
  const auto maxAge = std::chrono::duration_cast<std::chrono::seconds>(loginSessions.limits().lifetime).count();
  http::answerPlainText(w, 303, "303 see " + next + "\n");
  w.setHeader("Location", next);
  w.setHeader("Set-Cookie", http::setCookieValue(login::kSessionCookie, token.value(), maxAge, r.https));
}

void Server::handleLogout(Response& w, const Request& r) {
  if (loginOn) {
    // The session is closed on the server as well, so a copy of the cookie left elsewhere does not
    // keep it open.
    loginSessions.close(http::cookieValue(r, login::kSessionCookie));
    info.log(fmt::format("logout from {}", clientOf(r)));
  }
  const std::string_view to = loginOn ? "/login" : "/";
  http::answerPlainText(w, 303, fmt::format("303 see {}\n", to));
  w.setHeader("Location", std::string(to));
  // An empty value with age 0 makes the browser discard the cookie.
  if (loginOn) w.setHeader("Set-Cookie", http::setCookieValue(login::kSessionCookie, "", 0, r.https));
}

// Looks at neither the login nor the store: it shows only that the server answers requests.
void Server::handleHealth(Response& w, const Request&) { http::answerPlainText(w, 200, "ok\n"); }

}  // namespace brindlow
