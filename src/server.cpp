#include "server.h"

#include <fmt/format.h>

namespace brindlow {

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
      renderedRows(std::make_unique<RenderCache>(kRenderCacheBudgetBytes / 4, 16)) {}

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

void Server::setCfg(Config cfg) {
  std::lock_guard lock(mu);
  Cfg = std::move(cfg);
}

}  // namespace brindlow
