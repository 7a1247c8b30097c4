// The routes table: every route, in order of registration, bound to the one
// Server, behind the request log; the cross-site check on each request head.
#include <memory>
#include <utility>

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

  add("GET", "/settings", &Server::handleSettings);
  add("POST", "/settings", &Server::handleSettingsSave);
  add("GET", "/about", &Server::handleAbout);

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
      http::refuseOversizedForms([table](Response& w, Request& r) { table->dispatch(w, r); }), s.info,
      s.clock);
  service.isSlow = [table](const Request& r) { return table->isSlow(r); };
  // Decided on the head, before any body is read; refusals are logged like
  // every other answer.
  const bool loopbackOnly = http::isLoopbackListenAddr(s.initialCfg.ListenAddr);
  service.checkHead = http::crossSiteCheck(loopbackOnly, s.info, s.clock);
  return service;
}

}  // namespace brindlow
