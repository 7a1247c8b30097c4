// The start sequence: options, loggers, configuration, store, Server,
// templates, the reset task, the banner, then serving until that fails.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "http/listener.h"
#include "http/request_log.h"
#include "options.h"
#include "repository/memory.h"
#include "server.h"

using namespace brindlow;

int main(int argc, char** argv) {
  const std::vector<std::string_view> args(argv + std::min(argc, 1), argv + argc);
  const ParsedOptions options = parseOptions(args);
  const std::string_view program = argc > 0 ? argv[0] : "brindlow-web";
  switch (options.action) {
    case ParsedOptions::Action::Run:
      break;
    case ParsedOptions::Action::Help:
      std::fputs(usageText(program).c_str(), stdout);
      return 0;
    case ParsedOptions::Action::Error:
      std::fputs((options.error + "\n" + usageText(program)).c_str(), stderr);
      return 2;
  }

  Logger info = Logger::toFd(STDOUT_FILENO, "INFO\t", false);
  Logger errl = Logger::toFd(STDERR_FILENO, "ERROR\t", true);

  auto loaded = loadConfig(options.configPath);
  if (!loaded.ok()) {
    errl.log(fmt::format("config: {}", loaded.error().text()));
    return 1;
  }
  const Config cfg = std::move(loaded).value();

  auto repo = repository::NewMemoryRepository();
  const Time firstReset = systemClock().now().add(resetInterval);
  Server server(cfg, std::move(repo), info, errl, firstReset);

  if (Error err = server.parseTemplates()) {
    errl.log(fmt::format("templates: {}", err.text()));
    return 1;
  }

  std::thread([&server] { server.resetLoop(resetInterval); }).detach();

  info.log(fmt::format("brindlow-web {} listening on {} (web-only POC; in-memory state resets every {})",
                       Version, cfg.ListenAddr, http::formatSpan(resetInterval)));

  const std::string failure =
      http::serve(cfg.ListenAddr, routes(server), std::max(1u, std::thread::hardware_concurrency()));
  errl.log(failure);
  // exit, not return: the reset task still uses `server` on this stack.
  std::exit(1);
}
