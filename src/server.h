// The one Server object: current and start-up settings, the next reset
// time, the store, the loggers and the parsed templates. Every request
// handler is a member; the reset task works on the same object.
//
// Locking: `mu` guards `Cfg` and `resetAt` and is held only to copy or
// assign them, never while the store is called or a template renders.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "http/forwarded.h"
#include "http/request.h"
#include "invoice/rounding.h"
#include "http/router.h"
#include "http/service.h"
#include "log.h"
#include "login/sessions.h"
#include "login/throttle.h"
#include "repository/repository.h"
#include "templates.h"
#include "clock.h"

namespace brindlow {

using http::Request;
using http::Response;

// The build's version text ("dev" unless the build sets BRINDLOW_VERSION).
inline constexpr const char* Version = BRINDLOW_VERSION;

// The period of the periodic reset; the shipped program never changes it.
#ifndef BRINDLOW_RESET_INTERVAL_MS
inline constexpr std::chrono::milliseconds resetInterval = std::chrono::minutes(10);
#else
inline constexpr std::chrono::milliseconds resetInterval{BRINDLOW_RESET_INTERVAL_MS};
#endif
// What the pages announce: always the whole minutes of a real interval.
inline constexpr int64_t kResetIntervalMinutes = 10;

// The settings, read from the JSON configuration file. A plain value.
struct Config {
  std::string ListenAddr;
  std::string CompanyName;
  std::string CompanyAddress;
  std::string CompanyPhone;
  std::string CompanyEmail;
  std::string CompanyWeb;
  std::string TaxID;
  std::string BankInfo;
  int64_t PaymentTermsDays = 0;
  double MVGPercent = 0;
  // How each session's time is rounded when it is billed.
  invoice::RoundingRule Rounding;
  // The SQLite file that keeps the records; empty for the in-memory
  // demonstration, which resets every resetInterval.
  std::string Database;
  // Where the daily backups of Database go; empty for none.
  std::string BackupDir;
  // A timer running longer than this counts as forgotten: the running bar
  // asks whether work goes on and offers to stop it at a chosen time.
  int64_t LongTimerHours = 10;
  // The login (login/exposure.h): the Argon2id hash of the one password,
  // and "on", "off" or empty.
  std::string PasswordHash;
  std::string Login;
  // A login session ends this long after its last use (720 minutes when 0
  // or less) and this long after the login, whatever its use (30 days).
  int64_t SessionIdleMinutes = 0;
  int64_t SessionLifetimeDays = 0;
  // Reverse proxy: the addresses or CIDR ranges whose X-Forwarded-For and
  // X-Forwarded-Proto are believed (http/forwarded.h), and the public host
  // names that requests may carry (http/cross_site.h).
  std::vector<std::string> TrustedProxies;
  std::vector<std::string> AllowedHosts;
};

// The most hours long_timer_hours takes (about a century); more is cut to it.
inline constexpr int64_t kMaxLongTimerHours = 876'000;

// Reads the configuration file; on error "cannot read config PATH: REASON" or
// "cannot parse config: REASON".
Result<Config> loadConfig(const std::string& path);

// The fields the settings page changes, as a JSON object under their
// configuration keys: what the durable store keeps of a save.
std::string settingsPageJson(const Config& c);
// Sets those fields from such an object; any other key is left alone, so a
// saved object never moves the database or the address. Values out of range
// keep the field, as on the page.
Error applySettingsPageJson(const std::string& json, Config& c);

struct mainView;

class Server {
 public:
  Server(Config cfg, std::unique_ptr<repository::Repository> repo, Logger info, Logger errl,
         Time resetAt, const Clock& clock = systemClock());

  // Parses the embedded templates into `tmpl`.
  Error parseTemplates();

  // Renders template `name` into the response as text/html; a failure
  // answers 500 "template error" and logs "render NAME: REASON".
  void render(Response& w, std::string_view name, const mustache::data& data);
  // The 500 answer and log line of a failed render of template `name`.
  void renderFailed(Response& w, std::string_view name, const Error& err);

  // Main screen.
  mainView buildMainView(int64_t companyID, int64_t assignmentID);
  // The store's part of buildMainView, for the view's selection.
  void readMainView(mainView& v);
  // The main fragment of `v`, its task and session rows included; the
  // second form renders with `d` = mainViewData(v), adding the rows to it.
  void renderMain(Response& w, const mainView& v);
  void renderMain(Response& w, const mainView& v, mustache::data& d);
  void renderMainWith(Response& w, int64_t companyID, int64_t assignmentID,
                      std::string_view notice, std::string_view appErr);
  void handleIndex(Response& w, const Request& r);
  void handleMain(Response& w, const Request& r);
  // Fills the view's open sessions, running bar and their assignments.
  void findOpenSessions(mainView& v);
  // The session rows after those shown, for "Show older".
  void handleSessionsOlder(Response& w, const Request& r);

  // Companies.
  void handleCompanyForm(Response& w, const Request& r);
  void handleCompanySave(Response& w, const Request& r);
  void handleCompanyDelete(Response& w, const Request& r);
  // Assignments.
  void handleAssignmentForm(Response& w, const Request& r);
  void handleAssignmentSave(Response& w, const Request& r);
  void handleAssignmentDelete(Response& w, const Request& r);
  // Tasks.
  void handleTaskNewForm(Response& w, const Request& r);
  void handleTaskEditForm(Response& w, const Request& r);
  void handleTaskCreate(Response& w, const Request& r);
  void handleTaskUpdate(Response& w, const Request& r);
  void handleTaskDelete(Response& w, const Request& r);
  // Timer.
  void handleSessionStart(Response& w, const Request& r);
  void handleSessionStop(Response& w, const Request& r);
  // Manual and edited sessions.
  void handleSessionForm(Response& w, const Request& r);
  void handleSessionSave(Response& w, const Request& r);
  void handleSessionDelete(Response& w, const Request& r);
  // Invoicing.
  struct invoiceParties {
    repository::Assignment Assignment;
    repository::Company Company;
  };
  // The assignment to invoice and its company; when the store fails to give
  // either, answers with the main screen showing the error and returns none.
  std::optional<invoiceParties> findInvoiceParties(Response& w, int64_t companyID, int64_t assignmentID);
  // The invoice form with these fields, under the assignment's time total.
  void renderInvoiceForm(Response& w, const invoiceParties& parties,
                         const struct invoiceFormFields& fields);
  void handleInvoiceForm(Response& w, const Request& r);
  void handleInvoiceLine(Response& w, const Request& r);
  // GET /invoice/number: the number field with the proposal for the
  // chosen invoice_date.
  void handleInvoiceNumber(Response& w, const Request& r);
  // The typed DD-MM-YYYY date at the clock time of now; now when it is not
  // a date.
  Time chosenDate(std::string_view typed);
  // Kept invoices: the list across companies, a PDF as issued, and the
  // cancellation by a credit note.
  void handleInvoiceList(Response& w, const Request& r);
  void handleInvoicePdf(Response& w, const Request& r);
  void handleInvoiceCancel(Response& w, const Request& r);
  // The page of every invoice, with a notice or an error.
  void renderInvoiceList(Response& w, std::string_view notice, std::string_view appErr);
  void handleInvoiceGenerate(Response& w, const Request& r);
  // The PDF download, or the form or main screen saying why there is none.
  void makeInvoice(Response& w, const Request& r);
  // Puts the HTML fragment in `w` inside the page shell of the selection.
  // `fragments`: those whose markers w.body holds (spliceFragments).
  void wrapInPage(Response& w, int64_t companyID, int64_t assignmentID,
                  std::vector<Fragment> fragments = {});
  // Reports: the week at a glance with its chart, the month summary, and
  // their exports and the assignment's (CSV and XLSX).
  void handleWeek(Response& w, const Request& r);
  void handleMonth(Response& w, const Request& r);
  void handleWeekExport(Response& w, const Request& r);
  void handleMonthExport(Response& w, const Request& r);
  void handleAssignmentExport(Response& w, const Request& r);
  // A rendered report fragment: inside the page shell on a direct load,
  // with `address` as the one to show after an htmx request.
  void finishReportPage(Response& w, const Request& r, const std::string& address,
                        std::vector<Fragment> fragments = {});
  // Settings and about.
  void handleSettings(Response& w, const Request& r);
  void handleSettingsSave(Response& w, const Request& r);
  void handleAbout(Response& w, const Request& r);
  // The full export: every record as one JSON document, and its import
  // into an empty store (handlers/full_export.cpp).
  void handleFullExport(Response& w, const Request& r);
  void handleFullImport(Response& w, const Request& r);

  // Login (handlers/login.cpp).
  void handleLoginForm(Response& w, const Request& r);
  void handleLogin(Response& w, const Request& r);
  void handleLogout(Response& w, const Request& r);
  // GET /healthz: "ok", with no login and no look at the records.
  void handleHealth(Response& w, const Request& r);
  // True when the pages need a login (login/exposure.h); constant.
  bool loginRequired() const { return loginOn; }
  // True when the request's cookie names a live login session.
  bool hasLoginSession(const Request& r);
  // The answer to a request without a session: to /login, which then
  // returns to where the request was going.
  void redirectToLogin(Response& w, const Request& r);
  // The proxies whose forwarding headers are believed; constant.
  const http::TrustedProxies& trustedProxies() const { return proxies; }

  // Periodic reset.
  Time nextResetAt();
  // One tick: store reset (when offered), settings restored, resetAt moved,
  // log line.
  void resetOnce(std::chrono::nanoseconds interval);
  // Calls resetOnce every `interval`, ticks independent of how long a reset
  // takes. Never returns.
  [[noreturn]] void resetLoop(std::chrono::nanoseconds interval);

  // A copy of the current settings, taken under `mu`.
  Config cfgCopy();
  // The current rounding rule of billed time, under `mu`: the main screen
  // reads it on every render, so not through a copy of all settings.
  invoice::RoundingRule roundingRule();
  // Replaces the current settings (the settings page), under `mu`.
  void setCfg(Config cfg);
  // The settings read at start; constant.
  const Config& startupCfg() const { return initialCfg; }
  // True for the in-memory demonstration (no database configured): its
  // records are wiped every resetInterval and the pages say so.
  bool isDemo() const { return initialCfg.Database.empty(); }
  // The store; it locks itself.
  repository::Repository& store() const { return *repo; }
  // Replaces the parsed templates; none makes every render fail cleanly.
  void setTemplates(std::shared_ptr<const Templates> parsed) { tmpl = std::move(parsed); }
  // The rendered HTML kept for reuse: the main fragments of GET /main and
  // the rows of the main screen's lists, which share kRenderCacheBudgetBytes
  // between them. Each locks itself.
  RenderCache& mainFragmentCache() const { return *mainFragments; }
  RenderCache& rowCache() const { return *renderedRows; }

 private:
  friend http::Service routes(Server& s);

  std::mutex mu;
  Config Cfg;                // guarded by mu
  // Held by a settings save from its copy of Cfg to its assignment, over
  // the durable store's write (never `mu` across the store), so that the
  // kept settings and Cfg end as the same save left them.
  std::mutex settingsSaveMu;
  const Config initialCfg;   // constant after construction
  Time resetAt;              // guarded by mu
  const std::unique_ptr<repository::Repository> repo;
  const Logger info;
  const Logger errl;
  const Clock& clock;
  std::shared_ptr<const Templates> tmpl;  // set once at start, then only read
  // Plain main fragments by selection, reused until the store changes.
  const std::unique_ptr<RenderCache> mainFragments;
  // The wall-clock nanoseconds at which a kept fragment's running timer
  // passes long_timer_hours, and the fragment, which shows no warning,
  // goes stale without a store change; INT64_MAX when none will.
  std::atomic<int64_t> fragmentsStaleAt{INT64_MAX};
  // The HTML of the main screen's task and session rows, by row key.
  const std::unique_ptr<RenderCache> renderedRows;
  // Constant after construction, from initialCfg; the keeper and the
  // throttle lock themselves.
  const bool loginOn;
  const http::TrustedProxies proxies;
  login::SessionKeeper loginSessions;
  login::LoginThrottle loginThrottle;
};

// Every route of the program, in order of registration: `sink` gets each
// one's method, pattern, handler bound to `s`, and whether it is slow work
// for the worker pool. routes() registers them; the router fuzzer checks
// the matching rules on this same table.
using RouteSink = std::function<void(const char* method, const char* pattern, http::Handler handler,
                                     http::Router::Speed speed)>;
void eachRoute(Server& s, const RouteSink& sink);

// What the listener serves for the whole program: the router with every
// route, wrapped in the request log, and the cross-site check of each
// request head.
http::Service routes(Server& s);

}  // namespace brindlow
