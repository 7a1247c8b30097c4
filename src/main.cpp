// The start sequence: options, loggers, configuration, store, Server,
// templates, the reset task (in-memory demonstration) or the daily backup
// (durable store), the banner, then serving until that fails.
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "daily_backup.h"
#include "http/listener.h"
#include "http/request_log.h"
#include "instance_lock.h"
#include "login/exposure.h"
#include "login/password.h"
#include "login/password_prompt.h"
#include "options.h"
#include "repository/memory.h"
#include "repository/sqlite.h"
#include "repository/sqlite_backup.h"
#include "server.h"

using namespace brindlow;

namespace {

// -hash-password: the line to paste into the configuration.
int printPasswordHash() {
  std::optional<std::string> password = login::readPassword(STDIN_FILENO, stderr);
  if (!password || password->empty()) {
    std::fputs("hash-password: no password on standard input\n", stderr);
    return 1;
  }
  Result<std::string> hash = login::hashPassword(*password);
  std::fill(password->begin(), password->end(), '\0');
  if (!hash.ok()) {
    std::fprintf(stderr, "hash-password: %s\n", hash.error().text().c_str());
    return 1;
  }
  std::printf("\"password_hash\": \"%s\"\n", hash.value().c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Large blocks (the page of a record with a huge name, a form body) come
  // from the kernel and go back to it when freed. Left alone, glibc raises
  // this threshold to the largest block freed so far and keeps such blocks
  // in each thread's arena: a few pages of 4 MiB then left some 200 MiB
  // resident for good.
  mallopt(M_MMAP_THRESHOLD, 256 * 1024);
  // Free memory at the top of an arena goes back to the kernel only past
  // this much. At the default 128 KiB, every page of an invoice PDF gave
  // back the 260 KiB that zlib takes to compress it and faulted them in
  // again for the next page: a tenth of the invoice's time. Each thread's
  // arena keeps at most this much beyond what it uses.
  mallopt(M_TRIM_THRESHOLD, 1024 * 1024);
  const std::vector<std::string_view> args(argv + std::min(argc, 1), argv + argc);
  const ParsedOptions options = parseOptions(args);
  const std::string_view program = argc > 0 ? argv[0] : "brindlow-web";
  switch (options.action) {
    case ParsedOptions::Action::Run:
    case ParsedOptions::Action::Backup:
      break;
    case ParsedOptions::Action::HashPassword:
      return printPasswordHash();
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
  Config cfg = std::move(loaded).value();
  if (options.action == ParsedOptions::Action::Backup) {
    if (cfg.Database.empty()) {
      errl.log(fmt::format("backup: {} names no database", options.configPath));
      return 1;
    }
    if (Error err = repository::backupDatabase(cfg.Database, options.backupPath)) {
      errl.log(fmt::format("backup: {}", err.text()));
      return 1;
    }
    info.log(fmt::format("backup of {} written to {} and checked", cfg.Database, options.backupPath));
    return 0;
  }

  if (!login::initCrypto()) {
    errl.log("libsodium cannot start");
    return 1;
  }
  const Result<bool> exposure = login::loginRequired({.listenAddr = cfg.ListenAddr,
                                                       .behindProxy = !cfg.TrustedProxies.empty(),
                                                       .passwordHash = cfg.PasswordHash,
                                                       .loginSetting = cfg.Login});
  if (!exposure.ok()) {
    errl.log(fmt::format("config: {}", exposure.error().text()));
    return 1;
  }

  // The durable store: this process alone writes the file while it runs.
  InstanceLock instance;
  std::unique_ptr<repository::Repository> repo;
  if (cfg.Database.empty()) {
    repo = repository::NewMemoryRepository();
  } else {
    auto locked = InstanceLock::take(cfg.Database);
    if (!locked.ok()) {
      errl.log(locked.error().text());
      return 1;
    }
    instance = std::move(locked).value();
    auto opened = repository::OpenSqliteRepository(cfg.Database, systemClock());
    if (!opened.ok()) {
      errl.log(opened.error().text());
      return 1;
    }
    repo = std::move(opened).value();
  }
  if (Error err = repo->Migrate()) {
    errl.log(err.text());
    return 1;
  }
  // The durable store keeps what the settings page saved: it goes over the
  // file's values. One that cannot be read leaves the file's values.
  if (!cfg.Database.empty()) {
    Result<std::string> saved = repo->SavedSettings();
    Error err = saved.ok() ? Error() : saved.error();
    if (!err && !saved.value().empty()) err = applySettingsPageJson(saved.value(), cfg);
    if (err) errl.log(fmt::format("settings: {}; the configuration file's are used", err.text()));
  }

  const Time firstReset = systemClock().now().add(resetInterval);
  Server server(cfg, std::move(repo), info, errl, firstReset);

  if (Error err = server.parseTemplates()) {
    errl.log(fmt::format("templates: {}", err.text()));
    return 1;
  }

  if (server.isDemo()) {
    std::thread([&server] { server.resetLoop(resetInterval); }).detach();
    info.log(fmt::format("brindlow-web {} listening on {} (web-only POC; in-memory state resets every {})",
                         Version, cfg.ListenAddr, http::formatSpan(resetInterval)));
  } else {
    if (!cfg.BackupDir.empty()) {
      std::thread([&cfg, &info, &errl] { dailyBackupLoop(cfg.Database, cfg.BackupDir, info, errl); }).detach();
    }
    info.log(fmt::format("brindlow-web {} listening on {} (data in {})", Version, cfg.ListenAddr, cfg.Database));
  }

  const std::string failure =
      http::serve(cfg.ListenAddr, routes(server), http::defaultListenerOptions(std::thread::hardware_concurrency()));
  errl.log(failure);
  // exit, not return: the reset task still uses `server` on this stack.
  std::exit(1);
}
