// GET /export.json and POST /import: the full export of the store and its
// import into an empty store.
//
// The import takes the document itself as the body, typed
// application/json: the settings page's script (static/import.js) reads
// the chosen file and sends it, since the request readers take no
// multipart forms. The listener's body limit (10 MiB, answered with 413)
// bounds what can be imported; the PDFs of the invoices, base64 in the
// document, are most of its size.
#include <fmt/format.h>

#include <string>
#include <utility>

#include "ascii.h"
#include "export/full_export.h"
#include "invoice/download_name.h"
#include "repository/snapshot.h"
#include "repository/sqlite_schema.h"
#include "server.h"

namespace brindlow {
namespace {

repository::WholeStore* wholeStoreOf(repository::Repository& repo) {
  return dynamic_cast<repository::WholeStore*>(&repo);
}

// "brindlow-export-YYYY-MM-DD.json" of the local date.
std::string fullExportFileName(const Time& now) {
  const LocalTime d = toLocal(now);
  return invoice::sanitize(fmt::format("brindlow-export-{:04d}-{:02d}-{:02d}", d.year, d.month, d.day)) +
         ".json";
}

std::string counted(std::size_t n, const char* one, const char* many) {
  return fmt::format("{} {}", n, n == 1 ? one : many);
}

bool isJsonType(std::string_view contentType) {
  const std::size_t end = contentType.find(';');
  std::string_view type = contentType.substr(0, end);
  while (!type.empty() && type.back() == ' ') type.remove_suffix(1);
  return equalsIgnoreCase(type, "application/json");
}

}  // namespace

void Server::handleFullExport(Response& w, const Request&) {
  repository::WholeStore* whole = wholeStoreOf(store());
  if (whole == nullptr) return http::answerPlainText(w, 501, "This store cannot be exported.\n");
  Result<repository::Snapshot> all = whole->ReadAll();
  if (!all.ok()) return http::answerPlainText(w, 500, all.error().text() + "\n");
  w.status = 200;
  w.setHeader("Content-Type", "application/json; charset=utf-8");
  w.setHeader("Content-Disposition", "attachment; filename=" + invoice::quoted(fullExportFileName(clock.now())));
  w.setHeader("Cache-Control", "no-store");
  w.body = exportdoc::writeFullExport(all.value(), repository::sqlite::latestSchemaVersion());
}

void Server::handleFullImport(Response& w, const Request& r) {
  repository::WholeStore* whole = wholeStoreOf(store());
  if (whole == nullptr) return http::answerPlainText(w, 501, "This store cannot import.\n");
  if (!isJsonType(r.header("Content-Type"))) {
    return http::answerPlainText(w, 415, "Send the export as application/json.\n");
  }
  // The emptiness is checked first, so that a full store says so whatever
  // the document; ImportAll checks it again in its own step.
  Result<bool> empty = whole->IsEmpty();
  if (!empty.ok()) return http::answerPlainText(w, 500, empty.error().text() + "\n");
  if (!empty.value()) return http::answerPlainText(w, 409, repository::ErrStoreNotEmpty.text() + "\n");
  Result<repository::Snapshot> all = exportdoc::readFullExport(r.body, repository::sqlite::latestSchemaVersion());
  if (!all.ok()) return http::answerPlainText(w, 422, all.error().text() + "\n");
  if (Error err = whole->ImportAll(all.value())) {
    if (err == repository::ErrStoreNotEmpty) return http::answerPlainText(w, 409, err.text() + "\n");
    if (err.text().starts_with("Could not save")) return http::answerPlainText(w, 500, err.text() + "\n");
    // The records do not hang together (repository::snapshotProblem).
    return http::answerPlainText(w, 422, "This export cannot be imported: " + err.text() + ".\n");
  }
  const repository::Snapshot& s = all.value();
  http::answerPlainText(
      w, 200,
      fmt::format("Imported {}, {}, {}, {} and {}.\n", counted(s.Companies.size(), "company", "companies"),
                  counted(s.Assignments.size(), "assignment", "assignments"),
                  counted(s.Tasks.size(), "task", "tasks"), counted(s.Sessions.size(), "session", "sessions"),
                  counted(s.Invoices.size(), "invoice", "invoices")));
}

}  // namespace brindlow
