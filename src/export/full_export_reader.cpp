/*
 * Turns the text of an export document into a Snapshot, or into one Error naming the first problem
 * met. readFullExport parses the JSON, settles the document's kind and schema version, then reads
 * the lists in turn; listFrom wraps each array element in a Fields, from which a function such as
 * companyFrom builds the record. One problem string, owned by readFullExport and shared by
 * reference, carries failure through all of them: once it is filled, reads give defaults and later
 * lists stay empty. Half-read records can exist by then, so the string must be tested before the
 * Snapshot is handed out.
 */
#include <fmt/format.h>

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "export/export_text.h"
#include "export/full_export.h"
#include "http/form.h"

namespace brindlow::exportdoc {
namespace {

using Json = nlohmann::json;
using namespace repository;

// The fields of one object of the document. The first problem is kept in
// `problem` ("sessions[2].start: not a time"); after it every read gives
// a default value, and the caller looks at `problem` once per record.
class Fields {
 public:
  // Keeps references to the object and the problem string, so both must outlive this reader; only
  // the path is its own copy.
  Fields(const Json& object, std::string where, std::string& problem)
      : object_(object), where_(std::move(where)), problem_(problem) {}

  int64_t id(const char* key) {
    const int64_t v = integer(key);
    if (problem_.empty() && v <= 0) fail(key, "not an identifier above 0");
    return v;
  }
  // null for none, which reads as 0.
  int64_t optionalID(const char* key) {
    // A missing key is still a problem; only an explicit null means none. A literal 0 goes on to
    // id() and is refused.
    const Json* f = field(key);
    if (f == nullptr || f->is_null()) return 0;
    return id(key);
  }
  int64_t integer(const char* key) {
    const Json* f = field(key);
    if (f == nullptr) return 0;
    // The library counts unsigned numbers as integers too, and 9223372036854775808 would turn
    // negative in an int64_t, so values above INT64_MAX are refused first. 1.0 is refused as well,
    // being a floating-point number.
    if (f->is_number_integer() && !(f->is_number_unsigned() && f->get<uint64_t>() > INT64_MAX)) {
      return f->get<int64_t>();
    }
    fail(key, "not a whole number");
    return 0;
  }
  // A number; null stands for a figure the store holds as none (NaN).
  double real(const char* key) {
    const Json* f = field(key);
    if (f == nullptr) return 0;
    if (f->is_null()) return std::numeric_limits<double>::quiet_NaN();
    if (f->is_number()) return f->get<double>();
    fail(key, "not a number");
    return 0;
  }
  std::string text(const char* key) {
    const Json* f = field(key);
    if (f == nullptr) return {};
    if (!f->is_string()) {
      fail(key, "not a text");
      return {};
    }
    std::string v = f->get<std::string>();
    if (!http::isAcceptableText(v)) fail(key, "holds a control character");
    return v;
  }
  Time time(const char* key) {
    const Json* f = field(key);
    if (f == nullptr) return {};
    // get_ref throws on a value that is not a string, so the type is tested first; a wrong type
    // and an unreadable text end in the same message.
    std::optional<Time> t = f->is_string() ? readTime(f->get_ref<const std::string&>()) : std::nullopt;
    if (!t) fail(key, "not a time like \"2025-03-05T09:00:00.000000000Z\"");
    return t.value_or(Time());
  }
  std::optional<Time> optionalTime(const char* key) {
    const Json* f = field(key);
    if (f == nullptr || f->is_null()) return std::nullopt;
    return time(key);
  }
  exact::Wide fixed(const char* key, int decimals) {
    const Json* f = field(key);
    if (f == nullptr) return 0;
    // With 2 decimals "1425.00" gives 142500 units. The JSON number 1425.00 is refused, because a
    // double could not be relied on to keep the figure exact.
    std::optional<exact::Wide> v =
        f->is_string() ? readFixed(f->get_ref<const std::string&>(), decimals) : std::nullopt;
    if (!v) fail(key, fmt::format("not a figure with {} decimals as text, like \"{}\"", decimals,
                                 fixedText(12345, decimals)));
    return v.value_or(0);
  }
  std::string base64(const char* key) {
    const Json* f = field(key);
    if (f == nullptr) return {};
    std::optional<std::string> v = f->is_string() ? readBase64(f->get_ref<const std::string&>()) : std::nullopt;
    if (!v) fail(key, "not base64");
    return v.value_or(std::string());
  }
  // The array `key`, or null after noting the problem.
  const Json* array(const char* key) {
    // Null here means that field() has already noted a problem, now or earlier; listFrom takes a
    // null list as empty.
    const Json* f = field(key);
    if (f != nullptr && !f->is_array()) {
      fail(key, "not a list");
      return nullptr;
    }
    return f;
  }
  // Paths grow level by level: "invoices[0]" and "lines" give "invoices[0].lines", which listFrom
  // extends to "invoices[0].lines[2]". The top level has an empty path and so gets no leading dot.
  std::string where(const char* key) const { return where_ + (where_.empty() ? "" : ".") + key; }

 private:
  // Every read passes through here, which is what makes the first problem stop the rest. Keys that
  // no reader asks for go unnoticed. The pointer leads into the parsed document and is not owned.
  const Json* field(const char* key) {
    if (!problem_.empty()) return nullptr;
    auto it = object_.find(key);
    if (it == object_.end()) {
      fail(key, "missing");
      return nullptr;
    }
    return &*it;
  }
  void fail(const char* key, const std::string& what) {
    if (problem_.empty()) problem_ = where(key) + ": " + what;
  }

  const Json& object_;
  std::string where_;
  std::string& problem_;
};

// Braced initialisers run in the order written, so with several bad fields the topmost one is
// reported.
Company companyFrom(Fields& f) {
  return Company{.ID = f.id("id"),
                 .Name = f.text("name"),
                 .Address = f.text("address"),
                 .ContactEmail = f.text("contactEmail"),
                 .ContactPhone = f.text("contactPhone"),
                 .HourlyRate = f.real("hourlyRate"),
                 .CreatedAt = f.time("createdAt")};
}

Assignment assignmentFrom(Fields& f) {
  return Assignment{.ID = f.id("id"),
                    .CompanyID = f.id("companyId"),
                    .CompanyName = {},
                    .Name = f.text("name"),
                    .Description = f.text("description"),
                    .HourlyRate = f.real("hourlyRate"),
                    .Status = f.text("status"),
                    .CreatedAt = f.time("createdAt")};
}

// Number has no range check, unlike the identifiers. TotalMinutes is not taken from the document.
Task taskFrom(Fields& f) {
  return Task{.ID = f.id("id"),
              .AssignmentID = f.id("assignmentId"),
              .Number = f.integer("number"),
              .Name = f.text("name"),
              .TotalMinutes = 0};
}

WorkSession sessionFrom(Fields& f) {
  return WorkSession{.ID = f.id("id"),
                     .AssignmentID = f.id("assignmentId"),
                     .TaskID = f.id("taskId"),
                     .TaskDescription = f.text("taskDescription"),
                     .StartTime = f.time("start"),
                     .EndTime = f.optionalTime("end"),
                     .DurationMinutes = f.real("durationMinutes"),
                     .Note = f.text("note"),
                     .InvoiceID = f.optionalID("invoiceId")};
}

// Quantity and price count ten-thousandths, the amount hundredths: "1.5000" becomes 15000 and
// "1425.00" becomes 142500. Whether they multiply out is not checked here.
IssuedLine lineFrom(Fields& f) {
  return IssuedLine{.Description = f.text("description"),
                    .Quantity = exact::Decimal{f.fixed("quantity", 4)},
                    .Unit = f.text("unit"),
                    .Price = exact::Decimal{f.fixed("price", 4)},
                    .Amount = exact::Ore{f.fixed("amount", 2)}};
}

template <class Record, class From>
std::vector<Record> listFrom(const Json* list, const std::string& name, std::string& problem, From from) {
  std::vector<Record> records;
  if (list == nullptr || !problem.empty()) return records;
  records.reserve(list->size());
  for (std::size_t i = 0; i < list->size() && problem.empty(); ++i) {
    const std::string where = fmt::format("{}[{}]", name, i);
    const Json& item = (*list)[i];
    if (!item.is_object()) {
      problem = where + ": not an object";
      break;
    }
    Fields f(item, where, problem);
    // A record that failed halfway is added too, filled up with defaults; the loop condition then
    // ends the list.
    records.push_back(from(f));
  }
  return records;
}

// `problem` must be the same string that `f` reports to, or a bad invoice line would not stop the
// fields after it.
Invoice invoiceFrom(Fields& f, std::string& problem) {
  Invoice inv;
  inv.ID = f.id("id");
  inv.AssignmentID = f.id("assignmentId");
  inv.InvoiceNumber = f.text("invoiceNumber");
  inv.TotalAmount = f.real("totalAmount");
  inv.GeneratedAt = f.time("generatedAt");
  inv.InvoiceDate = f.time("invoiceDate");
  inv.ClientName = f.text("clientName");
  inv.ClientAddress = f.text("clientAddress");
  inv.ClientEmail = f.text("clientEmail");
  inv.ClientPhone = f.text("clientPhone");
  inv.Period = f.text("period");
  inv.Lines = listFrom<IssuedLine>(f.array("lines"), f.where("lines"), problem, lineFrom);
  inv.MVGPercent = exact::Decimal{f.fixed("mvgPercent", 4)};
  inv.Subtotal = exact::Ore{f.fixed("subtotal", 2)};
  inv.VAT = exact::Ore{f.fixed("vat", 2)};
  inv.Total = exact::Ore{f.fixed("total", 2)};
  inv.FileName = f.text("fileName");
  inv.CreditNoteFor = f.optionalID("creditNoteFor");
  inv.CancelledBy = f.optionalID("cancelledBy");
  inv.Pdf = f.base64("pdf");
  return inv;
}

// Adds the closing full stop, so `what` comes without one.
Error malformed(const std::string& what) {
  return Error::New("This is not a readable brindlow-web export: " + what + ".");
}

}  // namespace

Result<Snapshot> readFullExport(std::string_view text, int knownVersion) {
  // The parser reports its errors by throwing; they end here.
  Json doc;
  // Only parsing is covered by the handlers. Conversions further down must test a value's type
  // first, since the library throws on a mismatch.
  try {
    doc = Json::parse(text.begin(), text.end());
  } catch (const Json::parse_error& e) {
    return malformed(fmt::format("it is not JSON (at byte {})", e.byte));
  } catch (const Json::out_of_range&) {  // a number beyond a double, such as 1e999
    return malformed("it holds a number out of range");
  }
  if (!doc.is_object()) return malformed("it is not a JSON object");
  auto format = doc.find("format");
  if (format == doc.end() || !format->is_string() || format->get<std::string>() != kFormatName) {
    return malformed(fmt::format("its \"format\" is not \"{}\"", kFormatName));
  }
  std::string problem;
  Fields top(doc, "", problem);
  const int64_t version = top.integer("schemaVersion");
  if (!problem.empty()) return malformed(problem);
  // Tested before any record is read, so that a newer document is reported as such and not as
  // having a missing or malformed field. With knownVersion 3, a document of version 4 is refused
  // and one of version 2 is read on.
  if (version > knownVersion) {
    return Error::New(fmt::format("This export is from a newer version ({}) of brindlow-web.", version));
  }
  if (version < 1) return malformed("schemaVersion: not a version above 0");
  Snapshot all;
  all.Companies = listFrom<Company>(top.array("companies"), "companies", problem, companyFrom);
  all.Assignments = listFrom<Assignment>(top.array("assignments"), "assignments", problem, assignmentFrom);
  all.Tasks = listFrom<Task>(top.array("tasks"), "tasks", problem, taskFrom);
  all.Sessions = listFrom<WorkSession>(top.array("sessions"), "sessions", problem, sessionFrom);
  all.Invoices = listFrom<Invoice>(top.array("invoices"), "invoices", problem,
                                   [&](Fields& f) { return invoiceFrom(f, problem); });
  // The one test for all the lists; a problem in "companies" has already kept the later ones
  // empty.
  if (!problem.empty()) return malformed(problem);
  return all;
}

}  // namespace brindlow::exportdoc
