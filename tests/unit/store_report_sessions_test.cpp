// The closed sessions a report reads: the range of starts, the company and
// assignment filters, the order, the rate in force and the invoice number.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "store_fixture.h"

namespace brindlow::repository {
namespace {

class StoreReportSessionsTest : public StoreTest {
 protected:
  Company acme = must(repo.InsertCompany(Company{.Name = "Acme", .HourlyRate = 800}));
  Company nolsoy = must(repo.InsertCompany(Company{.Name = "Nólsoy", .HourlyRate = 600}));
  // Its own rate of 0 stands for Acme's.
  Assignment build = must(repo.InsertAssignment(Assignment{.CompanyID = acme.ID, .Name = "Build", .HourlyRate = 0}));
  Assignment audit = must(repo.InsertAssignment(Assignment{.CompanyID = acme.ID, .Name = "Audit", .HourlyRate = 950.5}));
  Assignment shop = must(repo.InsertAssignment(Assignment{.CompanyID = nolsoy.ID, .Name = "Web shop"}));
  Task design = task(build.ID, "Design");
  Task review = task(audit.ID, "Review");
  Task cart = task(shop.ID, "Cart");

  WorkSession typed(const Task& t, std::chrono::minutes start, std::chrono::minutes length,
                    std::string note = "") {
    return must(repo.InsertManualWorkSession(WorkSession{.AssignmentID = t.AssignmentID,
                                                         .TaskID = t.ID,
                                                         .TaskDescription = label(t),
                                                         .StartTime = wallTime(start),
                                                         .EndTime = wallTime(start + length),
                                                         .Note = std::move(note)}));
  }
  std::vector<int64_t> ids(ReportRange range) {
    std::vector<int64_t> out;
    for (const reports::ReportSession& s : must(repo.ReportSessions(range))) out.push_back(s.id);
    return out;
  }
  // What a reader yields in batches of `batch`, its count first; the
  // batches all full but the last.
  std::vector<int64_t> readIds(ReportRange range, std::size_t batch, int64_t& count) {
    std::unique_ptr<ReportSessionReader> reader = must(repo.ReadReportSessions(range));
    count = reader->count();
    std::vector<int64_t> out;
    std::vector<reports::ReportSession> got;
    for (bool last = false;;) {
      mustSucceed(reader->next(got, batch));
      if (got.empty()) break;
      EXPECT_FALSE(last) << "a short batch before the end";
      EXPECT_LE(got.size(), batch);
      last = got.size() < batch;
      for (const reports::ReportSession& s : got) out.push_back(s.id);
    }
    return out;
  }
  static ReportRange hours(int from, int to) {
    return {.From = wallTime(std::chrono::hours(from)), .To = wallTime(std::chrono::hours(to))};
  }
};

// Inserted out of order: they come back by start, equal starts by ID; a
// start on the range's end is outside it, one on its beginning inside, and
// an open session is never listed.
TEST_P(StoreReportSessionsTest, RangeOfStartsInStartOrderAndOnlyClosedSessions) {
  using std::chrono::minutes;
  const WorkSession late = typed(design, minutes(180), minutes(30));
  const WorkSession atFrom = typed(cart, minutes(60), minutes(10));
  const WorkSession tieB = typed(review, minutes(120), minutes(5));
  const WorkSession tieA = typed(design, minutes(120), minutes(15));
  const WorkSession atTo = typed(design, minutes(240), minutes(10));
  typed(design, minutes(59), minutes(120));  // starts before, ends inside: outside
  clock.advance(std::chrono::hours(10));
  openSession(review);  // open, and inside the wide range below

  EXPECT_EQ(ids(hours(1, 4)), (std::vector<int64_t>{atFrom.ID, tieB.ID, tieA.ID, late.ID}));
  EXPECT_EQ(ids(hours(4, 5)), (std::vector<int64_t>{atTo.ID}));
  EXPECT_EQ(ids(hours(-100, 100)).size(), 6u);
  EXPECT_TRUE(ids(hours(5, 5)).empty());
}

struct FilterCase {
  const char* name;
  bool byCompany;   // Acme
  bool byAssignment;  // Build
  int64_t limit;
  std::vector<int> expected;  // indexes into the sessions made
};

TEST_P(StoreReportSessionsTest, CompanyAssignmentAndLimitFilter) {
  using std::chrono::minutes;
  const std::vector<WorkSession> made = {typed(design, minutes(0), minutes(60)),
                                         typed(cart, minutes(60), minutes(60)),
                                         typed(review, minutes(120), minutes(60)),
                                         typed(design, minutes(180), minutes(60))};
  const FilterCase cases[] = {
      {"all", false, false, 0, {0, 1, 2, 3}},
      {"one company", true, false, 0, {0, 2, 3}},
      {"one assignment", false, true, 0, {0, 3}},
      {"both", true, true, 0, {0, 3}},
      {"limited", false, false, 2, {0, 1}},
      {"limited assignment", false, true, 1, {0}},
  };
  for (const FilterCase& c : cases) {
    SCOPED_TRACE(c.name);
    ReportRange range = hours(-1, 10);
    if (c.byCompany) range.CompanyID = acme.ID;
    if (c.byAssignment) range.AssignmentID = build.ID;
    range.Limit = c.limit;
    std::vector<int64_t> expected;
    for (int i : c.expected) expected.push_back(made[i].ID);
    EXPECT_EQ(ids(range), expected);
    // Read in batches, the same sessions, and counted.
    for (const std::size_t batch : {1, 3, 100}) {
      SCOPED_TRACE(batch);
      int64_t count = -1;
      EXPECT_EQ(readIds(range, batch, count), expected);
      EXPECT_EQ(count, static_cast<int64_t>(expected.size()));
    }
  }
  ReportRange mismatch = hours(-1, 10);
  mismatch.CompanyID = nolsoy.ID;
  mismatch.AssignmentID = build.ID;
  EXPECT_TRUE(ids(mismatch).empty());
}

// Every field as a report needs it: names as they are now, the rate in
// force, the invoice that bills it.
TEST_P(StoreReportSessionsTest, EachSessionCarriesItsNamesRateAndInvoice) {
  using std::chrono::minutes;
  const WorkSession billed = typed(design, minutes(0), minutes(90), "=HYPERLINK(\"x\")\nline two");
  const WorkSession own = typed(review, minutes(100), minutes(30));
  mustSucceed(repo.UpdateCompany(acme.ID, Company{.Name = "Acme Føroyar", .HourlyRate = 825.25}));
  Invoice inv{.AssignmentID = build.ID, .InvoiceNumber = "2025-03-05_1", .InvoiceDate = march5()};
  inv.SessionIDs = {billed.ID};
  must(repo.InsertInvoice(inv));

  const std::vector<reports::ReportSession> list = must(repo.ReportSessions(hours(-1, 10)));
  ASSERT_EQ(list.size(), 2u);
  const reports::ReportSession& b = list[0];
  EXPECT_EQ(b.id, billed.ID);
  EXPECT_EQ(b.companyID, acme.ID);
  EXPECT_EQ(b.companyName, "Acme Føroyar");
  EXPECT_EQ(b.assignmentID, build.ID);
  EXPECT_EQ(b.assignmentName, "Build");
  EXPECT_EQ(b.taskID, design.ID);
  EXPECT_EQ(b.taskLabel, "1 - Design");
  EXPECT_EQ(b.start.wall(), billed.StartTime.wall());
  EXPECT_EQ(b.end.wall(), billed.EndTime->wall());
  EXPECT_EQ(b.note, "=HYPERLINK(\"x\")\nline two");
  EXPECT_EQ(b.rate, exact::Decimal{8'252'500});  // the company's, as the assignment's is 0
  EXPECT_EQ(b.invoiceNumber, "2025-03-05_1");
  EXPECT_TRUE(b.billed());

  const reports::ReportSession& o = list[1];
  EXPECT_EQ(o.id, own.ID);
  EXPECT_EQ(o.rate, exact::Decimal{9'505'000});
  EXPECT_EQ(o.invoiceNumber, "");
  EXPECT_FALSE(o.billed());
}

// An export reads for as long as its client takes: what it reads is the
// store as it was when the read began, while writes go on meanwhile.
TEST_P(StoreReportSessionsTest, AReaderKeepsTheStateItBeganWith) {
  using std::chrono::minutes;
  const WorkSession first = typed(design, minutes(0), minutes(30));
  const WorkSession second = typed(cart, minutes(60), minutes(30));
  openSession(review);  // open: counted by no reader
  std::unique_ptr<ReportSessionReader> reader = must(repo.ReadReportSessions(hours(-1, 10)));
  EXPECT_EQ(reader->count(), 2);
  std::vector<reports::ReportSession> got;
  mustSucceed(reader->next(got, 1));
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].id, first.ID);

  const WorkSession later = typed(design, minutes(30), minutes(10));  // between the two
  mustSucceed(repo.UpdateCompany(nolsoy.ID, Company{.Name = "Nólsoy Renamed", .HourlyRate = 600}));
  mustSucceed(repo.DeleteWorkSession(second.ID));

  mustSucceed(reader->next(got, 10));
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].id, second.ID);
  EXPECT_EQ(got[0].companyName, "Nólsoy");
  mustSucceed(reader->next(got, 10));
  EXPECT_TRUE(got.empty());
  reader.reset();

  int64_t count = -1;
  EXPECT_EQ(readIds(hours(-1, 10), 10, count), (std::vector<int64_t>{first.ID, later.ID}));
  EXPECT_EQ(count, 2);
}

// The figures the week page sums are those of the same sessions, in the
// same order, whatever the range names: owners, labels, lengths, rates and
// invoices as the full records have them.
TEST_P(StoreReportSessionsTest, TimesAreTheFiguresOfTheSameSessions) {
  using std::chrono::minutes;
  const WorkSession billed = typed(design, minutes(0), minutes(90), "a note");
  const WorkSession second = typed(design, minutes(100), minutes(7));
  typed(review, minutes(100), minutes(30));
  typed(cart, minutes(200), minutes(45));
  const WorkSession relabelled = typed(review, minutes(300), minutes(1));
  typed(cart, minutes(400), minutes(0));
  // One session of the task under a label of its own: each keeps its own.
  WorkSession changed = relabelled;
  changed.TaskDescription = "1 - Review, as it was called";
  mustSucceed(repo.UpdateWorkSession(relabelled.ID, changed));
  mustSucceed(repo.UpdateCompany(acme.ID, Company{.Name = "Acme Føroyar", .HourlyRate = 825.25}));
  Invoice inv{.AssignmentID = build.ID, .InvoiceNumber = "2025-03-05_1", .InvoiceDate = march5()};
  inv.SessionIDs = {billed.ID, second.ID};
  must(repo.InsertInvoice(inv));

  struct Case {
    const char* name;
    ReportRange range;
  };
  ReportRange oneCompany = hours(-1, 10);
  oneCompany.CompanyID = nolsoy.ID;
  ReportRange oneAssignment = hours(-1, 10);
  oneAssignment.AssignmentID = audit.ID;
  ReportRange limited = hours(-1, 10);
  limited.Limit = 3;
  const Case cases[] = {
      {"all", hours(-1, 10)}, {"part", hours(1, 4)},   {"one company", oneCompany},
      {"one assignment", oneAssignment}, {"limited", limited}, {"none", hours(20, 30)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<reports::ReportSession> list = must(repo.ReportSessions(c.range));
    // All in detail, and the times alone before the third hour.
    for (const Time& detailFrom : {c.range.From, wallTime(std::chrono::hours(2))}) {
      SCOPED_TRACE(detailFrom.wall() == c.range.From.wall() ? "all in detail" : "detail from the third hour");
      const reports::ReportTimes times = must(repo.ReportSessionTimes(c.range, detailFrom));
      ASSERT_EQ(times.sessions.size(), list.size());
      std::map<std::string, int64_t> invoiceIDs;
      for (std::size_t i = 0; i < list.size(); ++i) {
        SCOPED_TRACE(i);
        const reports::ReportSession& s = list[i];
        const reports::SessionTime& t = times.sessions[i];
        ASSERT_LT(t.owner, times.owners.size());
        const reports::ReportOwner& owner = times.owners[t.owner];
        EXPECT_EQ(owner.companyID, s.companyID);
        EXPECT_EQ(owner.companyName, s.companyName);
        EXPECT_EQ(owner.assignmentID, s.assignmentID);
        EXPECT_EQ(owner.assignmentName, s.assignmentName);
        EXPECT_EQ(t.start, s.start.wall());
        EXPECT_EQ(t.seconds, reports::elapsedSeconds(s));
        EXPECT_EQ(owner.rate, s.rate);
        if (s.start.wall() < detailFrom.wall() && t.taskID == 0) {
          EXPECT_EQ(t.invoiceID, 0);  // read for its time alone
          continue;
        }
        EXPECT_EQ(t.taskID, s.taskID);
        ASSERT_LT(t.label, times.taskLabels.size());
        EXPECT_EQ(times.taskLabels[t.label], s.taskLabel);
        EXPECT_EQ(t.invoiceID != 0, s.billed());
        // One invoice, one identifier.
        if (s.billed()) {
          EXPECT_EQ(invoiceIDs.try_emplace(s.invoiceNumber, t.invoiceID).first->second, t.invoiceID);
        }
      }
    }
  }
}

INSTANTIATE_STORE_TEST_SUITE_P(StoreReportSessionsTest);

}  // namespace
}  // namespace brindlow::repository
