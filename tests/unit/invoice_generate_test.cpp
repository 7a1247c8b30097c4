// POST /invoice through the handler, on the real store and templates, with
// a clock set by hand: what is billed, recorded, logged and sent.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <regex>
#include <regex>
#include <string>
#include <vector>

#include "fake_store.h"
#include "handlers/form_checks.h"
#include "http/form.h"
#include "repository/memory.h"
#include "server.h"
#include "pdf_probe.h"

namespace brindlow {
namespace {

using repository::WorkSession;

// These terms are what the form proposes. They differ from what a POST with blank fields falls
// back to, 8 days and 0%, so the tests can tell the two apart.
Config senderConfig() {
  Config c;
  c.CompanyName = "Sender";
  c.PaymentTermsDays = 14;
  c.MVGPercent = 25;
  return c;
}

// Runs the real handlers on a memory store holding one company, one assignment and one task. Tests
// add sessions, call post() or form(), and read the response, the store or the captured log lines.
// The clock stands at 5 March 2025, which is where the proposed number 2025-03-05_1 and the
// default invoice date come from.
class InvoiceGenerateTest : public ::testing::Test {
 protected:
  InvoiceGenerateTest()
      : clock(fromLocal(2025, 3, 5, 10, 30, 0)),
        server(senderConfig(),
               repository::NewMemoryRepository(clock), sink(infoLines), sink(errorLines),
               clock.now(), clock) {}

  // The order matters: the assignment needs the company's ID and the task needs the assignment's.
  // parseTemplates gives a value that tests false on success, hence ASSERT_FALSE.
  void SetUp() override {
    ASSERT_FALSE(server.parseTemplates());
    repository::Company c;
    c.Name = "Acme";
    c.HourlyRate = 600;
    companyID = server.store().InsertCompany(c).value().ID;
    repository::Assignment a;
    a.CompanyID = companyID;
    a.Name = "Web shop – fase 2";
    a.HourlyRate = 0;  // the company's rate
    assignmentID = server.store().InsertAssignment(a).value().ID;
    repository::Task t;
    t.AssignmentID = assignmentID;
    t.Name = "Build";
    taskID = server.store().InsertTask(t).value().ID;
  }

  // The logger keeps a reference to the given vector and to this fixture, so both must outlive it.
  // The line is copied into a string because the view it arrives in is only borrowed.
  Logger sink(std::vector<std::string>& lines) {
    return Logger(
        [this, &lines](std::string_view line) {
          std::lock_guard lock(mu);
          lines.emplace_back(line);
        },
        "LOG\t", true, clock);
  }

  // Sessions start one hour apart from midnight on 1 January, so they do not overlap within one
  // call while minutes is at most 60. Even 1001 of them end on 11 February, before the clock's
  // date. A second call starts again at the same midnight.
  void addSessions(int count, int minutes) {
    const Time start = fromLocal(2025, 1, 1, 0, 0, 0);
    for (int i = 0; i < count; ++i) {
      WorkSession s;
      s.AssignmentID = assignmentID;
      s.TaskID = taskID;
      s.TaskDescription = "1 - Build";
      s.StartTime = start.add(std::chrono::hours(i));
      s.EndTime = s.StartTime.add(std::chrono::minutes(minutes));
      ASSERT_TRUE(server.store().InsertManualWorkSession(s).ok());
    }
  }

  // The form fields as the invoice form sends them, with `extra` after.
  http::Response post(const std::vector<std::pair<std::string, std::string>>& fields) {
    // Values go into the body as they are, so callers must pass them already percent-encoded, with
    // + for a space. A vector of pairs rather than a map keeps repeated names, such as several
    // extra_desc, and their order.
    std::string body = "company_id=" + std::to_string(companyID) +
                       "&assignment_id=" + std::to_string(assignmentID);
    for (const auto& [name, value] : fields) body += "&" + name + "=" + value;
    http::Request r;
    EXPECT_TRUE(http::makeRequest("POST", "/invoice",
                                  {{"Content-Type", "application/x-www-form-urlencoded"}}, body, r));
    http::Response w;
    server.handleInvoiceGenerate(w, r);
    return w;
  }

  // The query names company 99 on purpose, while the page is expected to carry companyID, the
  // company of the assignment.
  http::Response form() {
    http::Request r;
    EXPECT_TRUE(http::makeRequest(
        "GET", "/invoice?company_id=99&assignment_id=" + std::to_string(assignmentID), {}, "", r));
    http::Response w;
    server.handleInvoiceForm(w, r);
    return w;
  }

  // Every check here is non-fatal, so a bad response still comes back as a probe and the caller's
  // own expectations report what was missing from it.
  testing::PdfProbe probe(const http::Response& w) {
    EXPECT_EQ(w.status, 200);
    EXPECT_EQ(w.header("Content-Type"), "application/pdf");
    testing::PdfProbe p = testing::probePdf(w.body);
    EXPECT_TRUE(p.qpdfOk) << p.qpdfOutput;
    return p;
  }

  // Members are built in this order and destroyed in reverse. The server comes after the mutex,
  // the line vectors and the clock because its initializer calls clock.now() and its loggers write
  // to those vectors under mu; moving it up would let it use members that do not exist yet.
  std::mutex mu;
  std::vector<std::string> infoLines, errorLines;
  ManualClock clock;
  Server server;
  int64_t companyID = 0, assignmentID = 0, taskID = 0;
};

// Were only the newest 1000 sessions billed, 1000 minutes would give 16.67 hours and 10002.00, so
// each figure below would change. The form is read before posting, because the invoice marks the
// sessions as billed and would leave the page at 0.00.
TEST_F(InvoiceGenerateTest, BillsEveryFinishedSessionLikeTheFormShows) {
  addSessions(1001, 1);  // more than the 1000 newest
  const http::Response page = form();
  // 1001 minutes bill as 16.68 hours, and 16.68 × 600.00 = 10008.00.
  EXPECT_NE(page.body.find("16.68 hrs to bill = 10008.00 DKK before MVG"), std::string::npos)
      << page.body;
  const auto p = probe(post({{"invoice_number", "2025-03-05_1"}, {"mvg", "25"}}));
  EXPECT_EQ(p.find("16.68").size(), 1u);     // hours
  EXPECT_EQ(p.find("10008.00").size(), 2u);  // line amount and subtotal
  EXPECT_EQ(p.find("2502.00").size(), 1u);   // 25% VAT
  EXPECT_EQ(p.find("12510.00").size(), 1u);  // the total
}

// The dates and number come from the fixture's clock, the 14 days and 25% from senderConfig. The
// percentage is shown with two decimals.
TEST_F(InvoiceGenerateTest, FormTakesTheCompanyFromTheAssignment) {
  const http::Response page = form();
  EXPECT_EQ(page.status, 200);
  EXPECT_NE(page.body.find("name=\"company_id\" value=\"" + std::to_string(companyID) + "\""),
            std::string::npos);
  EXPECT_NE(page.body.find("value=\"2025-03-05_1\""), std::string::npos);
  EXPECT_NE(page.body.find("value=\"05-03-2025\""), std::string::npos);
  EXPECT_NE(page.body.find("name=\"due_days\" value=\"14\""), std::string::npos);
  EXPECT_NE(page.body.find("value=\"25.00\""), std::string::npos);
}

// The number is not reduced to plain ASCII like the assignment name. Its quote, backslash, line
// feed and tab are escaped and ø stays, while the name part goes through the same clean-up as in
// the download name. No session exists here, and a PDF is still made.
TEST_F(InvoiceGenerateTest, DownloadHeaders) {
  const http::Response w = post({{"invoice_number", "A%22B%5C%0A%09%C3%B8"}});  // A"B\ LF tab ø
  EXPECT_EQ(w.header("Content-Disposition"),
            R"(attachment; filename="faktura_A\"B\\\n\tø_Web_shop__fase_2.pdf")");
  EXPECT_EQ(w.header("Content-Length"), std::to_string(w.body.size()));
  // rfind with position 0 can only match at the start, so this tests for a prefix.
  EXPECT_EQ(w.body.rfind("%PDF-", 0), 0u);
  probe(w);
}

TEST_F(InvoiceGenerateTest, PaymentTermsAndVatDefaults) {
  struct Case {
    const char* dueDays;
    const char* mvg;
    const char* terms;
    const char* vatLabel;
  };
  // Blank, zero, negative and non-numeric days all fall back to 8, and 5 March plus 8 days is 13
  // March. Thirty days run 26 to the end of March and 4 into April. "12%2C5" decodes to 12,5,
  // which is not read as a number and gives 0%. For the largest int64 only the day count is
  // matched, with no due date.
  constexpr Case kCases[] = {
      {"", "", "Netto 8 dagar - Fellir á dato 13/03/2025", "0% MVG"},  // no fallback to 25
      {"0", "25", "Netto 8 dagar - Fellir á dato 13/03/2025", "25% MVG"},
      {"-3", "12%2C5", "Netto 8 dagar - Fellir á dato 13/03/2025", "0% MVG"},
      {"abc", "12.5", "Netto 8 dagar - Fellir á dato 13/03/2025", "12.5% MVG"},
      {"30", "0", "Netto 30 dagar - Fellir á dato 04/04/2025", "0% MVG"},
      {"9223372036854775807", "x", "Netto 9223372036854775807 dagar", "0% MVG"},
  };
  addSessions(1, 60);
  int number = 0;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.dueDays);
    // Each case needs its own number, since a repeated one is refused. The first invoice takes the
    // only session, so the later ones have no time to bill; just the terms and the VAT label are
    // compared.
    const auto p = probe(post({{"invoice_number", std::to_string(++number)},
                               {"due_days", c.dueDays},
                               {"mvg", c.mvg}}));
    const std::string text = p.pageText(1);
    EXPECT_NE(text.find(c.terms), std::string::npos) << text;
    EXPECT_NE(text.find(c.vatLabel), std::string::npos) << text;
  }
  EXPECT_TRUE(errorLines.empty());
}

// The invoice date is chosen on the form: the PDF prints it, the due date
// counts from it, and the form's proposal follows its day.
TEST_F(InvoiceGenerateTest, TheChosenDateIsPrintedAndTheDueDateFollowsIt) {
  addSessions(1, 60);
  struct Case {
    const char* date;
    const char* dueDays;
    const char* printed;
    const char* terms;
  };
  // February 2025 has 28 days, so 8 days after the 28th is 8 March. The last case crosses into the
  // next year: 31 December plus 30 days is 30 January 2026.
  constexpr Case kCases[] = {
      {"", "8", "05/03/2025", "Netto 8 dagar - Fellir á dato 13/03/2025"},  // today
      {"28-02-2025", "8", "28/02/2025", "Netto 8 dagar - Fellir á dato 08/03/2025"},
      {"31-12-2025", "30", "31/12/2025", "Netto 30 dagar - Fellir á dato 30/01/2026"},
  };
  int number = 0;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.date);
    const auto p = probe(post({{"invoice_number", "D" + std::to_string(++number)},
                               {"invoice_date", c.date},
                               {"due_days", c.dueDays}}));
    const std::string text = p.pageText(1);
    EXPECT_NE(text.find(c.printed), std::string::npos) << text;
    EXPECT_NE(text.find(c.terms), std::string::npos) << text;
  }
  const auto kept = server.store().ListInvoices(assignmentID).value();
  ASSERT_EQ(kept.size(), 3u);
  // The invoices were posted as 5 March, 28 February and 31 December, so the list follows the
  // invoice date and not the order of posting.
  EXPECT_EQ(dateInput(kept[0].InvoiceDate), "31-12-2025");  // newest date first
  EXPECT_EQ(dateInput(kept[2].InvoiceDate), "28-02-2025");

  // The three are a year-first date, a day that does not exist, and a day and month without
  // leading zeros. Each must come back in the field exactly as typed.
  for (const char* bad : {"2025-03-05", "31-02-2025", "5-3-2025"}) {
    SCOPED_TRACE(bad);
    const http::Response refused = post({{"invoice_number", "Bad"}, {"invoice_date", bad}});
    EXPECT_EQ(refused.body.find("%PDF"), std::string::npos);
    EXPECT_NE(refused.body.find(std::string("name=\"invoice_date\" value=\"") + bad + "\""), std::string::npos)
        << refused.body;
    EXPECT_NE(refused.body.find("Invalid date (use DD-MM-YYYY)."), std::string::npos);
  }
  EXPECT_FALSE(server.store().InvoiceNumberTaken("Bad").value());

  // The proposal for a chosen day, on the form and as its number field.
  repository::Invoice taken;
  // The record is put straight into the store so that number 1 for 1 April is taken. Both requests
  // below must then propose 2, and for the chosen day rather than the clock's 5 March.
  taken.AssignmentID = assignmentID;
  taken.InvoiceNumber = "2025-04-01_1";
  ASSERT_TRUE(server.store().InsertInvoice(taken).ok());
  http::Request r;
  ASSERT_TRUE(http::makeRequest("GET", "/invoice/number?invoice_date=01-04-2025", {}, "", r));
  http::Response w;
  server.handleInvoiceNumber(w, r);
  EXPECT_NE(w.body.find(R"(id="invoice-number" name="invoice_number" value="2025-04-01_2")"), std::string::npos)
      << w.body;
  ASSERT_TRUE(http::makeRequest(
      "GET", "/invoice?invoice_date=01-04-2025&assignment_id=" + std::to_string(assignmentID), {}, "", r));
  server.handleInvoiceForm(w, r);
  EXPECT_NE(w.body.find(R"(value="2025-04-01_2")"), std::string::npos);
  EXPECT_NE(w.body.find(R"(name="invoice_date" value="01-04-2025")"), std::string::npos);
}

// An invoice bills what is not billed yet, marks it, and says so.
TEST_F(InvoiceGenerateTest, EachInvoiceBillsOnlyTheUnbilledTime) {
  // Three sessions of 20 minutes make 1.00 hour, or 600.00 at the company's rate. They start at
  // 00:00, 01:00 and 02:00, which is why both ends of the shown period are the same day.
  addSessions(3, 20);
  EXPECT_NE(form().body.find("Bills 3 sessions from 01-01-2025 to 01-01-2025."), std::string::npos);
  const auto first = probe(post({{"invoice_number", "First"}}));
  EXPECT_EQ(first.find("1.00").size(), 1u);  // 60 minutes
  EXPECT_NE(first.pageText(1).find("600.00"), std::string::npos);
  // An InvoiceID of 0 marks a session as not billed, so none may still hold 0 after the first
  // invoice.
  for (const WorkSession& s : server.store().WorkSessionsByAssignment(assignmentID, 0).value()) {
    EXPECT_NE(s.InvoiceID, 0) << s.ID;
  }
  const std::string again = form().body;
  EXPECT_NE(again.find("0.00 hrs to bill = 0.00 DKK before MVG"), std::string::npos) << again;
  EXPECT_NE(again.find("No unbilled sessions."), std::string::npos);
  // This session starts at the same time as the very first one. It is billed all the same, which
  // shows that selection goes by whether a session is billed and not by its time: 0.50 hours at
  // 600 is 300.00.
  addSessions(1, 30);
  const auto second = probe(post({{"invoice_number", "Second"}}));
  EXPECT_EQ(second.find("0.50").size(), 1u);  // the new half hour alone
  EXPECT_EQ(second.find("1.00").size(), 0u);
  EXPECT_NE(second.pageText(1).find("300.00"), std::string::npos);
}

// A number already recorded is refused before any PDF is made: the form
// comes back as typed, with the reason beside the number, and nothing more
// is recorded.
TEST_F(InvoiceGenerateTest, ADuplicateNumberIsRefusedWithTheFormAsTyped) {
  addSessions(2, 30);
  probe(post({{"invoice_number", "2025-03-05_1"}}));
  // The typed VAT and sender name differ from the configured 25 and "Sender", so a form rebuilt
  // from the defaults would fail. The price 12.345 is within the four decimals allowed, leaving
  // the number as the reason for refusal.
  const http::Response second =
      post({{"invoice_number", "2025-03-05_1"}, {"comment", "Second+try"}, {"mvg", "12.5"},
            {"due_days", "14"}, {"from_name", "Typed+Name"}, {"extra_desc", "Hosting"},
            {"extra_qty", "2"}, {"extra_unit", "t%C3%ADmar"}, {"extra_price", "12.345"}});
  EXPECT_EQ(second.status, 200);
  EXPECT_EQ(second.header("Content-Type"), "text/html; charset=utf-8");
  EXPECT_EQ(second.body.find("%PDF"), std::string::npos);
  // Each string is matched against the page as exact markup. The first one also ties the message
  // to its place right after the number field.
  for (const char* shown : {
           R"(value="2025-03-05_1" required></label> <span class="error">Invoice number 2025-03-05_1 is already used.</span>)",
           R"(<textarea name="comment" rows="2">Second try</textarea>)",
           R"(name="mvg" step="0.01" value="12.5")", R"(name="due_days" value="14")",
           R"(name="from_name" value="Typed Name")", R"(name="extra_desc" value="Hosting")",
           R"(name="extra_qty" step="any" value="2")",
           R"(<option value="tímar" lang="fo" selected>)", R"(name="extra_price" step="any" value="12.345")",
           // The first invoice billed the hour: nothing is left to bill.
           "0.00 hrs to bill = 0.00 DKK before MVG"}) {
    EXPECT_NE(second.body.find(shown), std::string::npos) << shown << "\n" << second.body;
  }
  EXPECT_TRUE(errorLines.empty());
  // The first record stands alone: the next proposal counts it once.
  EXPECT_EQ(server.store().NextInvoiceNumber(clock.now()).value(), "2025-03-05_2");
}

// Figures more precise than an invoice keeps are refused on the form, and
// nothing is recorded.
TEST_F(InvoiceGenerateTest, TooPreciseFiguresAreRefusedWithTheFormAsTyped) {
  struct Case {
    const char* field;
    const char* value;
    const char* shown;
  };
  // VAT may have two decimals and reach 999.99, while quantities and prices may have four
  // decimals. The VAT message stands beside its field, but a message about an extra line is a
  // paragraph that names the row.
  constexpr Case kCases[] = {
      {"mvg", "12.345", R"(value="12.345"></label> <span class="error">MVG % may have at most 2 decimals.</span>)"},
      {"extra_qty", "1.00001", R"(<p class="error">Extra line 1: the quantity may have at most 4 decimals.</p>)"},
      {"extra_price", "1.23456", R"(<p class="error">Extra line 1: the unit price may have at most 4 decimals.</p>)"},
      {"mvg", "1000", R"(value="1000"></label> <span class="error">MVG % may be at most 999.99.</span>)"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.field);
    // The list is rebuilt for each case with valid values and one of them is then replaced, so the
    // expected message can only stem from that field.
    std::vector<std::pair<std::string, std::string>> fields = {
        {"invoice_number", "N-1"}, {"mvg", "25"}, {"extra_desc", "Hosting"},
        {"extra_qty", "1"}, {"extra_price", "5"}};
    for (auto& [name, value] : fields) {
      if (name == c.field) value = c.value;
    }
    const http::Response w = post(fields);
    EXPECT_EQ(w.header("Content-Type"), "text/html; charset=utf-8");
    EXPECT_NE(w.body.find(c.shown), std::string::npos) << w.body;
  }
  EXPECT_EQ(server.store().NextInvoiceNumber(clock.now()).value(), "2025-03-05_1");
}

// A form the invoice cannot be made from answers with the main fragment
// and the reason, records nothing and logs nothing.
TEST_F(InvoiceGenerateTest, RefusedFormsMakeNoInvoice) {
  // One byte over the cap; AFormAtEveryCapMakesItsInvoice posts texts of exactly
  // kMaxInvoiceTextBytes.
  const std::string tooLong(kMaxInvoiceTextBytes + 1, 'x');
  std::vector<std::pair<std::string, std::string>> manyLines;
  for (int i = 0; i < 1001; ++i) {
    manyLines.emplace_back("extra_desc", "Router");
    manyLines.emplace_back("extra_qty", "1");
    manyLines.emplace_back("extra_price", "2");
  }
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> fields;
    const char* error;
  };
  // %FF and %FE never occur in UTF-8 and %C3 is a lead byte without its second byte, while 50%
  // ends in an incomplete escape. 1e400 exceeds the range of a double. The quantity has 13 digits,
  // one more than allowed, and -1e308 shows that size counts whatever the sign. Some rows lack a
  // quantity or price and would yield no line, yet their text and figures are still checked.
  const Case kCases[] = {
      {"number not UTF-8", {{"invoice_number", "%FF"}}, "Invalid text in Invoice number."},
      {"number with a NUL", {{"invoice_number", "1%002"}}, "Invalid text in Invoice number."},
      {"broken escape in the comment", {{"comment", "50%"}}, "Invalid text in Comment."},
      {"sender name", {{"from_name", "%C3"}}, "Invalid text in Name."},
      {"bank info", {{"bank_info", "%1B"}}, "Invalid text in Bank info."},
      {"extra line unit", {{"extra_desc", "a"}, {"extra_unit", "%FE"}}, "Invalid text in Unit."},
      {"VAT too large", {{"mvg", "1e12"}}, "MVG is too large."},
      {"VAT beyond a double", {{"mvg", "1e400"}}, "MVG is too large."},
      {"quantity", {{"extra_desc", "a"}, {"extra_qty", "1000000000000"}, {"extra_price", "1"}},
       "Quantity is too large."},
      {"price, second line", {{"extra_desc", "a"}, {"extra_price", "1"}, {"extra_desc", "b"},
                              {"extra_price", "-1e308"}}, "Price is too large."},
      {"comment too long", {{"comment", tooLong}}, "Comment is too long (at most 64 KiB)."},
      {"sender field too long", {{"from_web", tooLong}}, "Web is too long (at most 64 KiB)."},
      {"description too long", {{"extra_desc", tooLong}}, "Description is too long (at most 64 KiB)."},
      {"1001 extra lines", manyLines, "Too many extra lines (at most 1000)."},
  };
  addSessions(1, 60);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const http::Response w = post(c.fields);
    EXPECT_EQ(w.status, 200);
    EXPECT_EQ(w.header("Content-Type"), "text/html; charset=utf-8");
    // These errors replace the form with a paragraph, unlike the duplicate number and the excess
    // decimals, which bring the form back as typed. The printed excerpt is cut to 300 characters
    // to keep failure output short.
    EXPECT_NE(w.body.find("<p class=\"error\">" + std::string(c.error) + "</p>"), std::string::npos)
        << w.body.substr(0, 300);
  }
  EXPECT_EQ(server.store().NextInvoiceNumber(clock.now()).value(), "2025-03-05_1");
  EXPECT_TRUE(errorLines.empty());
}

// The caps themselves are allowed: 1000 extra lines, 64 KiB texts, a rate
// of 12 digits.
TEST_F(InvoiceGenerateTest, AFormAtEveryCapMakesItsInvoice) {
  std::vector<std::pair<std::string, std::string>> fields = {
      {"invoice_number", "2025-03-05_1"},
      {"comment", std::string(kMaxInvoiceTextBytes, 'c')},
      {"from_name", std::string(kMaxInvoiceTextBytes, 'n')},
      {"mvg", "999.99"},
  };
  // Only the first description has the full length. The figures are the largest 12-digit ones,
  // with a negative price so that the sign has to survive as well.
  for (int i = 0; i < 1000; ++i) {
    fields.emplace_back("extra_desc", i == 0 ? std::string(kMaxInvoiceTextBytes, 'd') : "Router");
    fields.emplace_back("extra_qty", "999999999999");
    fields.emplace_back("extra_price", "-999999999999.99");
  }
  const http::Response w = post(fields);
  ASSERT_EQ(w.header("Content-Type"), "application/pdf") << w.body.substr(0, 300);
  const auto p = probe(w);
  // The totals of 1000 lines of -999999999999.99 times 999999999999 print
  // as digits, however large. Too wide for their cell, they wrap: the
  // pieces follow each other in reading order.
  const std::regex hugeAmount(R"(-\d{27,}\.\d\d)"), figurePiece(R"([-\d.]+)");
  bool hugeTotal = false;
  std::string figure;
  for (const testing::PdfWord& word : p.words) {
    for (const char* bad : {"inf", "-inf", "nan", "-nan"}) ASSERT_NE(word.text, bad);
    // Neighbouring words made of digits, points and minus signs are joined, and any other word
    // starts afresh: "-12" followed by "34.50" becomes "-1234.50". The match is tried after each
    // piece and a hit is kept, so text that follows the sum cannot undo it.
    figure = std::regex_match(word.text, figurePiece) ? figure + word.text : "";
    hugeTotal = hugeTotal || std::regex_match(figure, hugeAmount);
  }
  EXPECT_TRUE(hugeTotal);
  EXPECT_EQ(server.store().NextInvoiceNumber(clock.now()).value(), "2025-03-05_2");
}

// The invoice number is the user's text: a line break in it must not end
// the error line and start one of its choosing.
TEST_F(InvoiceGenerateTest, ANumberWithLineBreaksCannotForgeALogLine) {
  // Decoded, this is X, a carriage return and line feed, then text shaped like a log entry of its
  // own, with %09 as the tab after INFO.
  const std::string forged = "X%0D%0AINFO%092026/01/01 00:00:00 FORGED: invoice number already exists";
  probe(post({{"invoice_number", forged}}));
  // The second is refused before any PDF and logs nothing; every line that
  // is written is one line.
  const http::Response again = post({{"invoice_number", forged}});
  EXPECT_NE(again.body.find("is already used."), std::string::npos);
  for (const std::string& line : errorLines) {
    // The first line break must also be the last character, so a line with another break earlier
    // in it fails.
    EXPECT_EQ(line.find_first_of("\r\n"), line.size() - 1) << line;
  }
  EXPECT_TRUE(errorLines.empty());
}

// An empty number counts as a number: it can be recorded once, and the second attempt is refused
// with its own message. In the file name it leaves two underscores side by side.
TEST_F(InvoiceGenerateTest, EmptyNumberMakesAnInvoiceAndARecord) {
  const http::Response w = post({});
  EXPECT_EQ(w.header("Content-Disposition"),
            R"(attachment; filename="faktura__Web_shop__fase_2.pdf")");
  probe(w);
  const http::Response again = post({});
  EXPECT_NE(again.body.find("An invoice without a number is already recorded: enter a number."), std::string::npos) << again.body;
  EXPECT_TRUE(errorLines.empty());
}

// A store whose assignment names a company that is gone, or whose session
// list fails; it counts the invoices it is asked to record.
class BrokenStore : public fakes::EmptyStore {
 public:
  // Selects which failure a request meets. UnbilledTime fails in either state, so with the company
  // gone both would fail and the error reported shows which lookup comes first.
  bool companyGone = true;
  int insertedInvoices = 0;

  // Any ID is found and points to company 7, so a request gets past the assignment and reaches the
  // company lookup.
  Result<Assignment> GetAssignmentByID(int64_t id) override {
    Assignment a;
    a.ID = id;
    a.CompanyID = 7;
    a.Name = "Orphan";
    return a;
  }
  Result<Company> GetCompanyByID(int64_t id) override {
    if (companyGone) return repository::ErrNotFound;
    Company c;
    c.ID = id;
    return c;
  }
  Result<repository::BillableTime> UnbilledTime(int64_t) override { return Error::New("sessions unavailable"); }
  Result<Invoice> InsertInvoice(Invoice inv) override {
    // Counted before returning, so even an insert whose result is ignored would show up in the
    // test.
    ++insertedInvoices;
    return inv;
  }
};

TEST(InvoiceStoreFailures, AreAnsweredWithTheMainFragmentAndRecordNothing) {
  ManualClock clock(fromLocal(2025, 3, 5, 10, 30, 0));
  auto store = std::make_unique<BrokenStore>();
  // The raw pointer is taken before the store is moved into the server. It lets the test change
  // companyGone between requests, and it is valid only as long as the server keeps the store.
  BrokenStore* broken = store.get();
  const Logger quiet([](std::string_view) {}, "", false, clock);
  Server server(Config{}, std::move(store), quiet, quiet, clock.now(), clock);
  ASSERT_FALSE(server.parseTemplates());

  struct Case {
    bool companyGone;
    const char* error;
  };
  // With the company gone its lookup ends the request; once it is found, the handler goes on to
  // the session list and reports that error instead.
  constexpr Case kCases[] = {{true, "record not found"}, {false, "sessions unavailable"}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.error);
    broken->companyGone = c.companyGone;
    http::Request r;
    ASSERT_TRUE(http::makeRequest("POST", "/invoice",
                                  {{"Content-Type", "application/x-www-form-urlencoded"}},
                                  "company_id=7&assignment_id=3&invoice_number=X", r));
    http::Response w;
    server.handleInvoiceGenerate(w, r);
    EXPECT_EQ(w.status, 200);
    EXPECT_EQ(w.header("Content-Type"), "text/html; charset=utf-8");
    EXPECT_NE(w.body.find(std::string("<p class=\"error\">") + c.error + "</p>"), std::string::npos)
        << w.body;
  }
  // Checked after both cases, so neither failure may have led to an insert.
  EXPECT_EQ(broken->insertedInvoices, 0);

  // The form stops at the missing company too.
  broken->companyGone = true;
  http::Request r;
  ASSERT_TRUE(http::makeRequest("GET", "/invoice?company_id=7&assignment_id=3", {}, "", r));
  http::Response w;
  server.handleInvoiceForm(w, r);
  EXPECT_NE(w.body.find("<p class=\"error\">record not found</p>"), std::string::npos) << w.body;
}

}  // namespace
}  // namespace brindlow
