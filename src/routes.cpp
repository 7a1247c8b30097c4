// The routes table: every route, in order of registration, bound to the one
// Server, behind the request log; the cross-site check on each request head.
#include <memory>
#include <utility>

#include "http/browser_policies.h"
#include "http/cross_site.h"
#include "http/request_log.h"
#include "http/router.h"
#include "http/static_files.h"
#include "server.h"

namespace brindlow {
namespace {

using Member = void (Server::*)(Response&, const Request&);

http::Handler bind(Server& s, Member handler) {
  return [&s, handler](Response& w, Request& r) { (s.*handler)(w, r); };
}

// What a visitor without a login may reach: the login page itself, the
// browser files it needs and the health check.
bool opensWithoutLogin(std::string_view path) {
  return path == "/login" || path == "/healthz" || path.starts_with("/static/");
}

http::Handler requireLogin(Server& s, http::Handler next) {
  return [&s, next = std::move(next)](Response& w, Request& r) {
    if (!s.loginRequired() || opensWithoutLogin(r.path) || s.hasLoginSession(r)) return next(w, r);
    s.redirectToLogin(w, r);
  };
}

// Who sent the request (a trusted proxy's word), and the browser policies
// on whatever the answer is.
http::Handler withForwardingAndPolicies(Server& s, http::Handler next) {
  return [&s, next = std::move(next)](Response& w, Request& r) {
    s.trustedProxies().apply(r);
    next(w, r);
    http::setBrowserPolicies(w, r.https);
  };
}

}  // namespace

void eachRoute(Server& s, const RouteSink& sink) {
  using Speed = http::Router::Speed;
  auto add = [&](const char* method, const char* pattern, Member handler, Speed speed = Speed::Fast) {
    sink(method, pattern, bind(s, handler), speed);
  };

  sink("GET", "/static/", [](Response& w, Request& r) { http::serveStatic(w, r); }, Speed::Fast);
  add("GET", "/", &Server::handleIndex);
  add("GET", "/main", &Server::handleMain);

  add("GET", "/companies/new", &Server::handleCompanyForm);
  add("GET", "/companies/{id}/edit", &Server::handleCompanyForm);
  add("POST", "/companies", &Server::handleCompanySave);
  add("POST", "/companies/{id}", &Server::handleCompanySave);
  add("POST", "/companies/{id}/delete", &Server::handleCompanyDelete);

  add("GET", "/assignments/new", &Server::handleAssignmentForm);
  add("GET", "/assignments/{id}/edit", &Server::handleAssignmentForm);
  add("POST", "/assignments", &Server::handleAssignmentSave);
  add("POST", "/assignments/{id}", &Server::handleAssignmentSave);
  add("POST", "/assignments/{id}/delete", &Server::handleAssignmentDelete);

  add("GET", "/tasks/new", &Server::handleTaskNewForm);
  add("GET", "/tasks/{id}/edit", &Server::handleTaskEditForm);
  add("POST", "/tasks", &Server::handleTaskCreate);
  add("POST", "/tasks/{id}", &Server::handleTaskUpdate);
  add("POST", "/tasks/{id}/delete", &Server::handleTaskDelete);

  add("POST", "/sessions/start", &Server::handleSessionStart);
  add("POST", "/sessions/{id}/stop", &Server::handleSessionStop);
  add("GET", "/sessions/new", &Server::handleSessionForm);
  add("GET", "/sessions/older", &Server::handleSessionsOlder);
  add("GET", "/sessions/{id}/edit", &Server::handleSessionForm);
  add("POST", "/sessions/manual", &Server::handleSessionSave);
  add("POST", "/sessions/{id}", &Server::handleSessionSave);
  add("POST", "/sessions/{id}/delete", &Server::handleSessionDelete);

  add("GET", "/invoice", &Server::handleInvoiceForm);
  add("GET", "/invoice/line", &Server::handleInvoiceLine);
  add("GET", "/invoice/number", &Server::handleInvoiceNumber);
  add("GET", "/invoices", &Server::handleInvoiceList);
  add("GET", "/invoices/{id}/pdf", &Server::handleInvoicePdf);
  add("POST", "/invoices/{id}/cancel", &Server::handleInvoiceCancel, Speed::Slow);
  add("POST", "/invoice", &Server::handleInvoiceGenerate, Speed::Slow);

  add("GET", "/week", &Server::handleWeek);
  add("GET", "/month", &Server::handleMonth);
  // Slow: an export reads and writes every session of its range.
  add("GET", "/week/export.csv", &Server::handleWeekExport, Speed::Slow);
  add("GET", "/week/export.xlsx", &Server::handleWeekExport, Speed::Slow);
  add("GET", "/month/export.csv", &Server::handleMonthExport, Speed::Slow);
  add("GET", "/month/export.xlsx", &Server::handleMonthExport, Speed::Slow);
  add("GET", "/assignments/{id}/export.csv", &Server::handleAssignmentExport, Speed::Slow);
  add("GET", "/assignments/{id}/export.xlsx", &Server::handleAssignmentExport, Speed::Slow);

  add("GET", "/settings", &Server::handleSettings);
  add("POST", "/settings", &Server::handleSettingsSave);
  add("GET", "/about", &Server::handleAbout);
  // Slow: a whole store read or written at once.
  add("GET", "/export.json", &Server::handleFullExport, Speed::Slow);
  add("POST", "/import", &Server::handleFullImport, Speed::Slow);

  add("GET", "/login", &Server::handleLoginForm);
  // Slow: a password check takes a fraction of a second and 64 MiB, so
  // the worker pool also bounds how many run at once.
  add("POST", "/login", &Server::handleLogin, Speed::Slow);
  add("POST", "/logout", &Server::handleLogout);
  add("GET", "/healthz", &Server::handleHealth);

  // Empty 200: the remove button of an invoice line swaps the line for it.
  sink("GET", "/void", [](Response&, Request&) {}, Speed::Fast);
}

http::Service routes(Server& s) {
  auto router = std::make_shared<http::Router>();
  eachRoute(s, [&](const char* method, const char* pattern, http::Handler handler,
                   http::Router::Speed speed) { router->add(method, pattern, std::move(handler), speed); });
  const std::shared_ptr<const http::Router> table = std::move(router);
  http::Service service;
  service.handle = http::logging(
      withForwardingAndPolicies(
          s, http::refuseOversizedForms(
                 requireLogin(s, [table](Response& w, Request& r) { table->dispatch(w, r); }))),
      s.info, s.clock);
  service.isSlow = [table](const Request& r) { return table->isSlow(r); };
  // Decided on the head, before any body is read; refusals are logged like
  // every other answer.
  const http::HostRules hosts{.loopbackOnly = http::isLoopbackListenAddr(s.initialCfg.ListenAddr),
                              .allowedHosts = s.initialCfg.AllowedHosts};
  http::HeadCheck crossSite = http::crossSiteCheck(hosts, s.info, s.clock);
  service.checkHead = [&s, crossSite = std::move(crossSite)](Response& w, Request& r) {
    s.trustedProxies().apply(r);
    if (!crossSite(w, r)) return false;
    http::setBrowserPolicies(w, r.https);
    return true;
  };
  return service;
}

}  // namespace brindlow
