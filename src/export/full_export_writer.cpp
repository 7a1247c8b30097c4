#include <nlohmann/json.hpp>

#include "export/export_text.h"
#include "export/full_export.h"

namespace brindlow::exportdoc {
namespace {

using Json = nlohmann::ordered_json;
using namespace repository;

Json idOrNull(int64_t id) { return id == 0 ? Json(nullptr) : Json(id); }

Json companyJson(const Company& c) {
  return Json{{"id", c.ID},
              {"name", c.Name},
              {"address", c.Address},
              {"contactEmail", c.ContactEmail},
              {"contactPhone", c.ContactPhone},
              {"hourlyRate", c.HourlyRate},
              {"createdAt", timeText(c.CreatedAt)}};
}

Json assignmentJson(const Assignment& a) {
  return Json{{"id", a.ID},
              {"companyId", a.CompanyID},
              {"name", a.Name},
              {"description", a.Description},
              {"hourlyRate", a.HourlyRate},
              {"status", a.Status},
              {"createdAt", timeText(a.CreatedAt)}};
}

Json taskJson(const Task& t) {
  return Json{{"id", t.ID}, {"assignmentId", t.AssignmentID}, {"number", t.Number}, {"name", t.Name}};
}

Json sessionJson(const WorkSession& s) {
  return Json{{"id", s.ID},
              {"assignmentId", s.AssignmentID},
              {"taskId", s.TaskID},
              {"taskDescription", s.TaskDescription},
              {"start", timeText(s.StartTime)},
              {"end", s.EndTime ? Json(timeText(*s.EndTime)) : Json(nullptr)},
              {"durationMinutes", s.DurationMinutes},
              {"note", s.Note},
              {"invoiceId", idOrNull(s.InvoiceID)}};
}

Json lineJson(const IssuedLine& l) {
  return Json{{"description", l.Description},
              {"quantity", fixedText(l.Quantity.tenThousandths, 4)},
              {"unit", l.Unit},
              {"price", fixedText(l.Price.tenThousandths, 4)},
              {"amount", fixedText(l.Amount.value, 2)}};
}

Json invoiceJson(const Invoice& inv) {
  Json lines = Json::array();
  for (const IssuedLine& l : inv.Lines) lines.push_back(lineJson(l));
  return Json{{"id", inv.ID},
              {"assignmentId", inv.AssignmentID},
              {"invoiceNumber", inv.InvoiceNumber},
              {"totalAmount", inv.TotalAmount},
              {"generatedAt", timeText(inv.GeneratedAt)},
              {"invoiceDate", timeText(inv.InvoiceDate)},
              {"clientName", inv.ClientName},
              {"clientAddress", inv.ClientAddress},
              {"clientEmail", inv.ClientEmail},
              {"clientPhone", inv.ClientPhone},
              {"period", inv.Period},
              {"lines", std::move(lines)},
              {"mvgPercent", fixedText(inv.MVGPercent.tenThousandths, 4)},
              {"subtotal", fixedText(inv.Subtotal.value, 2)},
              {"vat", fixedText(inv.VAT.value, 2)},
              {"total", fixedText(inv.Total.value, 2)},
              {"fileName", inv.FileName},
              {"creditNoteFor", idOrNull(inv.CreditNoteFor)},
              {"cancelledBy", idOrNull(inv.CancelledBy)},
              {"pdf", base64Text(inv.Pdf)}};
}

template <class Record, class ToJson>
Json listJson(const std::vector<Record>& records, ToJson toJson) {
  Json list = Json::array();
  for (const Record& r : records) list.push_back(toJson(r));
  return list;
}

}  // namespace

std::string writeFullExport(const Snapshot& all, int schemaVersion) {
  const Json doc{{"format", kFormatName},
                 {"schemaVersion", schemaVersion},
                 {"companies", listJson(all.Companies, companyJson)},
                 {"assignments", listJson(all.Assignments, assignmentJson)},
                 {"tasks", listJson(all.Tasks, taskJson)},
                 {"sessions", listJson(all.Sessions, sessionJson)},
                 {"invoices", listJson(all.Invoices, invoiceJson)}};
  // Text that is not UTF-8 is written with U+FFFD in its place rather than
  // refused: the store accepts only UTF-8, so none is expected.
  return doc.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

}  // namespace brindlow::exportdoc
