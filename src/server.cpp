#include "server.h"

#include <fmt/format.h>

#include "login/exposure.h"
#include "repository/login_sessions.h"

namespace brindlow {
namespace {

// Start-up refuses a configuration that fails here (main.cpp), so the
// fallback only keeps a Server built by a test on the safe side.
bool loginWanted(const Config& c) {
  return login::loginRequired({.listenAddr = c.ListenAddr,
                               .behindProxy = !c.TrustedProxies.empty(),
                               .passwordHash = c.PasswordHash,
                               .loginSetting = c.Login})
      .value_or(true);
}

login::SessionLimits sessionLimits(const Config& c) {
  using std::chrono::minutes;
  return {.idle = minutes(c.SessionIdleMinutes > 0 ? c.SessionIdleMinutes : 12 * 60),
          .lifetime = minutes(24 * 60 * (c.SessionLifetimeDays > 0 ? c.SessionLifetimeDays : 30))};
}

}  // namespace

Server::Server(Config cfg, std::unique_ptr<repository::Repository> repo, Logger info, Logger errl,
               Time resetAt, const Clock& clock)
    : Cfg(cfg),
      initialCfg(std::move(cfg)),
      resetAt(resetAt),
      repo(std::move(repo)),
      info(std::move(info)),
      errl(std::move(errl)),
      clock(clock),
      // The one budget shared out: most of it to the main fragments, of
      // which one may take several MiB; a quarter to the rows, in parts of
      // their own, since every write looks up some sixty of them and the
      // request threads would otherwise queue for one lock.
      mainFragments(
          std::make_unique<RenderCache>(kRenderCacheBudgetBytes - kRenderCacheBudgetBytes / 4)),
      renderedRows(std::make_unique<RenderCache>(kRenderCacheBudgetBytes / 4, 16)),
      loginOn(loginWanted(initialCfg)),
      proxies(http::TrustedProxies::parse(initialCfg.TrustedProxies).value_or({})),
      loginSessions(dynamic_cast<repository::LoginSessionStore*>(this->repo.get()), clock,
                    sessionLimits(initialCfg)),
      loginThrottle(clock) {}

Error Server::parseTemplates() {
  auto parsed = Templates::parse();
  if (!parsed.ok()) return parsed.error();
  tmpl = std::move(parsed).value();
  return {};
}

// Renders into a buffer first, so a failing template never leaves half a
// page behind a status 200.
void Server::render(Response& w, std::string_view name, const mustache::data& data) {
  std::string body;
  const Error err =
      tmpl ? tmpl->render(name, data, body) : Error::New("templates are not parsed");
  if (err) {
    renderFailed(w, name, err);
    return;
  }
  w.status = 200;
  w.setHeader("Content-Type", "text/html; charset=utf-8");
  w.body = std::move(body);
}

void Server::renderFailed(Response& w, std::string_view name, const Error& err) {
  errl.log(fmt::format("render {}: {}", printable(name), printable(err.text())));
  http::answerPlainText(w, 500, "template error\n");
}

Config Server::cfgCopy() {
  std::lock_guard lock(mu);
  return Cfg;
}

invoice::RoundingRule Server::roundingRule() {
  std::lock_guard lock(mu);
  return Cfg.Rounding;
}

void Server::setCfg(Config cfg) {
  std::lock_guard lock(mu);
  Cfg = std::move(cfg);
}

}  // namespace brindlow
