/*
 * Builds the document as text: the head is put together by hand, then appendList adds the five
 * lists, turning one record at a time into a JSON tree through its converter. Key names and
 * decimal counts must match what the reader asks for, field by field, or an export cannot be read
 * back. Lists keep the order they have in the Snapshot; nothing here sorts them.
 */
#include <nlohmann/json.hpp>

#include "export/export_text.h"
#include "export/full_export.h"

namespace brindlow::exportdoc {
namespace {

using Json = nlohmann::ordered_json;
using namespace repository;

// The reader turns null back into 0 and refuses a written 0, so the two must change together.
Json idOrNull(int64_t id) { return id == 0 ? Json(nullptr) : Json(id); }

// ordered_json keeps the keys in the order listed, so moving a line here changes the bytes of the
// document. A rate that is NaN comes out as null.
Json companyJson(const Company& c) {
  return Json{{"id", c.ID},
              {"name", c.Name},
              {"address", c.Address},
              {"contactEmail", c.ContactEmail},
              {"contactPhone", c.ContactPhone},
              {"hourlyRate", c.HourlyRate},
              {"createdAt", timeText(c.CreatedAt)}};
}

// CompanyName is left out; the reader leaves it empty.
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

// A session without an end time still has the "end" key, with null, because the reader refuses a
// missing key.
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

// The stored integers are written unrounded: 250000 ten-thousandths become "25.0000", and an
// amount of 142500 becomes "1425.00".
Json lineJson(const IssuedLine& l) {
  return Json{{"description", l.Description},
              {"quantity", fixedText(l.Quantity.tenThousandths, 4)},
              {"unit", l.Unit},
              {"price", fixedText(l.Price.tenThousandths, 4)},
              {"amount", fixedText(l.Amount.value, 2)}};
}

Json invoiceJson(const Invoice& inv) {
  // Starts as an array because a default Json is null: an invoice without lines must give [],
  // which the reader takes as a list.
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

// Text that is not UTF-8 is written with U+FFFD in its place rather than
// refused: the store accepts only UTF-8, so none is expected.
std::string dumped(const Json& j) { return j.dump(2, ' ', false, Json::error_handler_t::replace); }

// `"name": [...]` of the top level, one record at a time, so that only one
// record's tree is held beside the text: each is dumped alone and indented
// to its depth, which gives the text the whole tree's dump(2) would (a
// JSON text holds no raw line break inside a string).
template <class Record, class ToJson>
void appendList(std::string& out, const char* name, const std::vector<Record>& records, ToJson toJson,
                bool last) {
  out += "  " + Json(name).dump() + ": [";
  for (std::size_t i = 0; i < records.size(); ++i) {
    out += "\n    ";
    const std::string one = dumped(toJson(records[i]));
    for (char c : one) {
      out += c;
      // The record was dumped as if at depth 0, so its later lines get four more spaces: keys land
      // at six and the closing brace at four, under the opening one.
      if (c == '\n') out += "    ";
    }
    if (i + 1 < records.size()) out += ',';
  }
  // An empty list closes on the same line as "[]", as the library's own dump does.
  out += records.empty() ? "]" : "\n  ]";
  out += last ? "\n" : ",\n";
}

}  // namespace

std::string writeFullExport(const Snapshot& all, int schemaVersion) {
  std::string out = "{\n  \"format\": " + dumped(kFormatName) + ",\n  \"schemaVersion\": " +
                    std::to_string(schemaVersion) + ",\n";
  appendList(out, "companies", all.Companies, companyJson, false);
  appendList(out, "assignments", all.Assignments, assignmentJson, false);
  appendList(out, "tasks", all.Tasks, taskJson, false);
  appendList(out, "sessions", all.Sessions, sessionJson, false);
  // `last` leaves out the comma after the list, so a list added after this one must take over the
  // true.
  appendList(out, "invoices", all.Invoices, invoiceJson, true);
  return out + "}\n";
}

}  // namespace brindlow::exportdoc
