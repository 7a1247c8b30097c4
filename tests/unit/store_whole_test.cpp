// The whole store at once: ReadAll, IsEmpty and ImportAll, the store side of
// the full export. The store contract, over both stores; each snapshot is
// also imported into a fresh store of either kind.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "export/full_export.h"
#include "repository/snapshot.h"
#include "store_fixture.h"

namespace brindlow::repository {
namespace {

// The length is passed because the bytes hold a NUL, where a plain C string would end. The 22
// bytes are the 21 written ones plus the literal's closing NUL.
const std::string kPdf("%PDF-1.3\n\0\xff\xfe binary\r\n", 22);

// Whole-store calls sit in an interface of their own, so the same object is reached through a
// cast. The reference is good only as long as the repository it came from.
WholeStore& wholeOf(Repository& repo) {
  auto* whole = dynamic_cast<WholeStore*>(&repo);
  EXPECT_NE(whole, nullptr);
  return *whole;
}

// The snapshot as the export writes it: every field of every record, in a
// form two snapshots compare by.
std::string text(const Snapshot& all) { return exportdoc::writeFullExport(all, 1); }

// Adds a filled store and a ready-made invoice to the shared fixture. Its tests depend on the
// identifiers that fill() produces, so a record added there in the middle shifts the numbers they
// expect.
class StoreWholeTest : public StoreTest {
 protected:
  // Can use repo here because the base fixture is fully built before this member is initialised.
  WholeStore& whole = wholeOf(repo);

  // A store with a record of every kind and state: a deleted company (a
  // gap in the IDs), an archived assignment, a billed session, an invoice
  // cancelled by its credit note, another standing, a running timer.
  void fill() {
    // Uses up company ID 1, so the next company gets 2 and an import that renumbered from 1 would
    // show.
    mustSucceed(repo.DeleteCompany(company("Gone").ID));
    Company acme = must(repo.InsertCompany(Company{.Name = "Ørkin Sp/f", .Address = "Vegur 1\nTórshavn",
                                                   .ContactEmail = "a@orkin.fo", .ContactPhone = "+298 1",
                                                   .HourlyRate = 950.5}));
    // 0.1 has no exact binary form and the description holds quotes: both must come back from the
    // export text unchanged.
    Assignment build = must(repo.InsertAssignment(Assignment{
        .CompanyID = acme.ID, .Name = "Build", .Description = "Shop \"2\"", .HourlyRate = 0.1}));
    assignment(acme.ID, "Old", "archived");
    Task design = task(build.ID, "Design");
    Task code = task(build.ID, "Code");
    // The extra nanosecond gives the session an end time that falls on no whole second.
    WorkSession a = manualSession(design, wallTime(0s), wallTime(30min).add(1ns));
    WorkSession b = manualSession(code, wallTime(1h), wallTime(2h));
    WorkSession c = manualSession(code, wallTime(3h), wallTime(4h));
    WorkSession noted = manualSession(design, wallTime(5h), wallTime(6h));
    // A leading equals sign, quotes, a line break and non-ASCII letters in one note, which has to
    // be kept character for character.
    noted.Note = "=HYPERLINK(\"x\")\n– ð";
    mustSucceed(repo.UpdateWorkSession(noted.ID, noted));
    // The order of the next calls fixes the invoice IDs: 1 is the cancelled invoice, 2 its credit
    // note, 3 the one still standing.
    Invoice first = must(repo.InsertInvoice(invoiceOf(build.ID, "2025-03-05_1", {a.ID, b.ID})));
    Invoice note = invoiceOf(build.ID, "2025-03-05_2", {});
    note.Total = {-47500};
    // Stores the note and links the two both ways. It also releases sessions 1 and 2, which leaves
    // session 3 as the only billed one once the next invoice is in.
    must(repo.CancelInvoice(first.ID, note));
    must(repo.InsertInvoice(invoiceOf(build.ID, "2025-03-05_3", {c.ID})));
    clock.advance(7h);
    // Started last, so the running session has the highest ID, 5, and is the last entry of the
    // snapshot.
    openSession(design);
  }

  // Builds an invoice without storing it. The totals agree with each other: lines of 47500 and -1
  // give the subtotal 47499, a quarter of that rounds to 11875, and together they make 59374. The
  // negative second line checks that signs survive.
  static Invoice invoiceOf(int64_t assignmentID, std::string number, std::vector<int64_t> sessions) {
    Invoice inv;
    inv.AssignmentID = assignmentID;
    inv.InvoiceNumber = std::move(number);
    inv.TotalAmount = 475.0;
    inv.InvoiceDate = wallTime(24h);
    inv.ClientName = "Ørkin Sp/f";
    inv.Period = "05/03/2025 - 05/03/2025";
    inv.Lines = {{.Description = "Design", .Quantity = {5000}, .Unit = "tímar", .Price = {9'500'000},
                  .Amount = {47500}},
                 {.Description = "Discount", .Quantity = {-12'345}, .Unit = "stk", .Price = {1}, .Amount = {-1}}};
    inv.MVGPercent = {250'000};
    inv.Subtotal = {47499};
    inv.VAT = {11875};
    inv.Total = {59374};
    // Reads the number from the invoice, as the parameter was moved from above.
    inv.FileName = "faktura_" + inv.InvoiceNumber + "_Build.pdf";
    inv.Pdf = kPdf;
    inv.SessionIDs = std::move(sessions);
    return inv;
  }
};

TEST_P(StoreWholeTest, IsEmptyOnlyWithoutRecords) {
  EXPECT_TRUE(must(whole.IsEmpty()));
  const Company c = company();
  EXPECT_FALSE(must(whole.IsEmpty()));
  // A deleted record no longer counts, even though its identifier stays used.
  mustSucceed(repo.DeleteCompany(c.ID));
  EXPECT_TRUE(must(whole.IsEmpty()));
}

TEST_P(StoreWholeTest, ReadAllListsEveryRecordByID) {
  fill();
  const Snapshot all = must(whole.ReadAll());
  // The size checks are ASSERTs because the lines after them index into the lists; going on with a
  // shorter list would read past its end.
  ASSERT_EQ(all.Companies.size(), 1u);
  EXPECT_EQ(all.Companies[0].ID, 2);  // company 1 was deleted
  ASSERT_EQ(all.Assignments.size(), 2u);
  EXPECT_EQ(all.Assignments[1].Status, "archived");
  EXPECT_EQ(all.Assignments[0].CompanyName, "") << "computed on reading, not a record's field";
  ASSERT_EQ(all.Tasks.size(), 2u);
  ASSERT_EQ(all.Sessions.size(), 5u);
  EXPECT_EQ(all.Sessions[3].Note, "=HYPERLINK(\"x\")\n– ð");
  EXPECT_FALSE(all.Sessions[4].EndTime.has_value());
  ASSERT_EQ(all.Invoices.size(), 3u);
  // Cancelled: its sessions are unbilled again; the third bills session 3.
  EXPECT_EQ(all.Invoices[0].CancelledBy, all.Invoices[1].ID);
  EXPECT_EQ(all.Invoices[1].CreditNoteFor, all.Invoices[0].ID);
  EXPECT_EQ(all.Sessions[0].InvoiceID, 0);
  EXPECT_EQ(all.Sessions[2].InvoiceID, all.Invoices[2].ID);
  EXPECT_EQ(all.Invoices[2].Pdf, kPdf);
  ASSERT_EQ(all.Invoices[2].Lines.size(), 2u);
  EXPECT_EQ(all.Invoices[2].Lines[1].Amount, exact::Ore{-1});
  // In a snapshot the link between session and invoice is held by the session's InvoiceID alone;
  // the invoice's own list stays empty.
  for (const Invoice& inv : all.Invoices) EXPECT_TRUE(inv.SessionIDs.empty());
}

// The records and everything the stores compute from them come back in a
// store of either kind; new records are numbered above the imported ones.
TEST_P(StoreWholeTest, ImportIntoEitherStoreGivesTheSameStore) {
  fill();
  const Snapshot all = must(whole.ReadAll());
  // Both targets are tried whatever kind the source is, so a snapshot also crosses from one kind
  // of store to the other.
  for (StoreKind target : {StoreKind::Memory, StoreKind::Sqlite}) {
    SCOPED_TRACE(storeKindName(target));
    StoreUnderTest fresh(target, clock);
    Repository& other = fresh.repo();
    mustSucceed(wholeOf(other).ImportAll(all));
    // Comparing the export texts covers the stored fields in one go; the checks below are for what
    // a store works out from them.
    EXPECT_EQ(text(must(wholeOf(other).ReadAll())), text(all));

    const int64_t buildID = all.Assignments[0].ID;
    // The source store is only read in this loop, so its answers serve as the expected values for
    // both targets.
    const std::vector<Task> before = must(repo.TasksByAssignment(buildID));
    const std::vector<Task> after = must(other.TasksByAssignment(buildID));
    ASSERT_EQ(after.size(), before.size());
    for (std::size_t i = 0; i < after.size(); ++i) EXPECT_EQ(after[i].TotalMinutes, before[i].TotalMinutes);
    EXPECT_EQ(must(other.TotalHoursForAssignment(buildID)), must(repo.TotalHoursForAssignment(buildID)));
    // The name was empty in the snapshot, so the target must have looked it up from its own
    // company record.
    EXPECT_EQ(must(other.AssignmentsByCompany(all.Companies[0].ID))[0].CompanyName, "Ørkin Sp/f");
    EXPECT_TRUE(must(other.HasBilledTime(buildID)));
    // The list is rebuilt from the sessions' InvoiceID: session 3 for the third invoice, and
    // nothing for the cancelled first one.
    EXPECT_EQ(must(other.GetInvoiceByID(all.Invoices[2].ID)).SessionIDs, std::vector<int64_t>{all.Sessions[2].ID});
    EXPECT_TRUE(must(other.GetInvoiceByID(all.Invoices[0].ID)).SessionIDs.empty());
    // A credit note's number is taken just as an invoice's is.
    EXPECT_TRUE(must(other.InvoiceNumberTaken("2025-03-05_2")));
    EXPECT_EQ(must(other.NextInvoiceNumber(march5())), must(repo.NextInvoiceNumber(march5())));
    EXPECT_EQ(must(other.WorkSessionsByAssignment(buildID, 0)).size(), 5u);
    ASSERT_EQ(must(other.OpenWorkSessions()).size(), 1u);

    // Billed time stays locked, the running timer keeps running.
    EXPECT_EQ(other.DeleteWorkSession(all.Sessions[2].ID).text(),
              lockedByInvoice("This session", "2025-03-05_3").text());
    // A session without an end is refused while session 5 still runs, so this has to come before
    // that one is stopped.
    EXPECT_FALSE(other.InsertWorkSession(WorkSession{.AssignmentID = buildID, .TaskID = all.Tasks[0].ID,
                                                     .TaskDescription = "1 - Design"})
                     .ok());
    mustSucceed(other.StopWorkSession(all.Sessions[4].ID));

    // Numbering continues above the highest imported identifier.
    EXPECT_EQ(must(other.InsertCompany(Company{.Name = "New"})).ID, all.Companies.back().ID + 1);
    // Company 2 is the imported one, since ID 1 was deleted before the snapshot.
    EXPECT_EQ(must(other.InsertAssignment(Assignment{.CompanyID = 2, .Name = "N"})).ID,
              all.Assignments.back().ID + 1);
    const Task added = must(other.InsertTask(Task{.AssignmentID = buildID, .Name = "Test"}));
    EXPECT_EQ(added.ID, all.Tasks.back().ID + 1);
    // Task numbers count within the assignment: Design has 1 and Code 2, so the new task gets 3.
    EXPECT_EQ(added.Number, 3);
    EXPECT_EQ(must(other.InsertManualWorkSession(WorkSession{.AssignmentID = buildID, .TaskID = added.ID,
                                                             .TaskDescription = "3 - Test",
                                                             .StartTime = wallTime(8h), .EndTime = wallTime(9h)}))
                  .ID,
              all.Sessions.back().ID + 1);
    EXPECT_EQ(must(other.InsertInvoice(invoiceOf(buildID, "2025-03-05_9", {}))).ID, all.Invoices.back().ID + 1);
  }
}

TEST_P(StoreWholeTest, ImportIntoAStoreWithDataChangesNothing) {
  fill();
  const Snapshot all = must(whole.ReadAll());
  StoreUnderTest fresh(kind(), clock);
  Repository& other = fresh.repo();
  // This company gets ID 1, which the snapshot does not use. The refusal below is therefore due to
  // the store having data, not to clashing identifiers.
  must(other.InsertCompany(Company{.Name = "Already here"}));
  const std::string before = text(must(wholeOf(other).ReadAll()));
  EXPECT_EQ(wholeOf(other).ImportAll(all), ErrStoreNotEmpty);
  EXPECT_EQ(text(must(wholeOf(other).ReadAll())), before);
  // Also into the store the snapshot came from.
  EXPECT_EQ(whole.ImportAll(all), ErrStoreNotEmpty);
}

// Each case spoils one thing of a good snapshot; the import is refused
// naming it, and the store stays empty.
TEST_P(StoreWholeTest, ImportRefusesASnapshotThatDoesNotHangTogether) {
  fill();
  const Snapshot good = must(whole.ReadAll());
  // The problem is matched as a part of the error text, so it may leave out the words around it.
  struct Case {
    const char* name;
    std::function<void(Snapshot&)> spoil;
    const char* problem;
  };
  // The messages spell out the identifiers from fill(): assignment 1 is Build, session 5 the
  // running timer, invoice 2 the credit note. Changing the order there means changing the texts
  // here.
  const std::vector<Case> cases = {
      {"company ID 0", [](Snapshot& s) { s.Companies[0].ID = 0; }, "a company has the identifier 0"},
      {"duplicate task", [](Snapshot& s) { s.Tasks[1].ID = s.Tasks[0].ID; },
       "the task identifiers are not in ascending order"},
      {"missing company", [](Snapshot& s) { s.Assignments[0].CompanyID = 99; },
       "assignment 1 names company 99, which is not in the export"},
      {"task number twice", [](Snapshot& s) { s.Tasks[1].Number = s.Tasks[0].Number; },
       "two tasks of assignment 1 have the number 1"},
      {"missing task", [](Snapshot& s) { s.Sessions[0].TaskID = 77; }, "session 1 names task 77"},
      {"missing invoice", [](Snapshot& s) { s.Sessions[0].InvoiceID = 55; }, "session 1 names invoice 55"},
      {"billed by a credit note", [](Snapshot& s) { s.Sessions[0].InvoiceID = s.Invoices[1].ID; },
       "session 1 is on invoice 2, which cannot bill it"},
      {"running and billed", [](Snapshot& s) { s.Sessions[4].InvoiceID = s.Invoices[2].ID; },
       "session 5 is running but is on invoice 3"},
      {"running with minutes", [](Snapshot& s) { s.Sessions[4].DurationMinutes = 5; },
       "session 5 is running but has a duration"},
      {"number twice", [](Snapshot& s) { s.Invoices[2].InvoiceNumber = s.Invoices[0].InvoiceNumber; },
       "two invoices have the number \"2025-03-05_1\""},
      {"one-sided cancellation", [](Snapshot& s) { s.Invoices[0].CancelledBy = 0; },
       "credit note 2 cancels invoice 1, which is not cancelled by it"},
      {"cancelled by an invoice", [](Snapshot& s) { s.Invoices[2].CancelledBy = s.Invoices[0].ID; },
       "invoice 3 is cancelled by 1, which is no credit note for it"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Works on a copy, so each case has just its own fault and the error can have no other cause.
    Snapshot spoiled = good;
    c.spoil(spoiled);
    StoreUnderTest fresh(kind(), clock);
    const Error err = wholeOf(fresh.repo()).ImportAll(spoiled);
    EXPECT_NE(err.text().find(c.problem), std::string::npos) << err.text();
    // Some faults concern sessions and invoices, which refer to other records; not even the good
    // companies may be left behind.
    EXPECT_TRUE(must(wholeOf(fresh.repo()).IsEmpty()));
  }
}

// Without this line the parameterised tests above would have no store to run on.
INSTANTIATE_STORE_TEST_SUITE_P(StoreWholeTest);

}  // namespace
}  // namespace brindlow::repository
