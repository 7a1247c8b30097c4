// Issued invoices kept whole, the time they bill locked, and their
// cancellation by a credit note: the store contract, over both stores.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "store_fixture.h"

namespace brindlow::repository {
namespace {

// A PDF's bytes with what a text column would spoil: a NUL, bytes that are
// not UTF-8, a trailing line break.
const std::string kPdf("%PDF-1.3\n\0\xff\xfe binary\r\n", 22);

// Exercises the life of an invoice in a store: recorded whole, read back, listed, and cancelled by
// a credit note. The fixture prepares one assignment with two tasks and a finished session on
// each. InsertInvoice marks the sessions it is given with the invoice's ID, and while that mark
// stands the store refuses to change or delete them. CancelInvoice records the credit note and
// clears the marks, after which the time can be billed again. The tests build invoices with
// issued() and read the marks back with billedBy().
class StoreKeptInvoiceTest : public StoreTest {
 protected:
  // Members are initialised in the order they are declared, and each of these uses the ID of one
  // above it, so the order must stay.
  Company acme = company("Acme");
  Assignment build = assignment(acme.ID, "Build");
  Task design = task(build.ID, "Design");
  Task code = task(build.ID, "Code");
  WorkSession first = manualSession(design, wallTime(0s), wallTime(30min));
  // Starts after `first` ends, so lists that run newest first put it ahead of `first`.
  WorkSession second = manualSession(code, wallTime(1h), wallTime(2h));

  // A whole invoice of `sessions`: lines, totals beyond 64 bits, bytes.
  Invoice issued(std::string number, std::vector<int64_t> sessions) {
    Invoice inv;
    inv.AssignmentID = build.ID;
    inv.InvoiceNumber = std::move(number);
    inv.TotalAmount = 1.5;
    inv.InvoiceDate = wallTime(24h);
    inv.ClientName = "Acme";
    inv.ClientAddress = "Road 1\nTórshavn";
    inv.ClientEmail = "a@acme.example";
    inv.ClientPhone = "+298 1";
    inv.Period = "05/03/2025 - 05/03/2025";
    // The cast comes before the multiplication, which would otherwise overflow 64 bits. The result
    // is 9223372036854775807007.
    const exact::Wide huge = static_cast<exact::Wide>(INT64_MAX) * 1000 + 7;
    // The lines cover a negative quantity, a zero amount and an amount too large for 64 bits, and
    // non-ASCII text in a unit.
    inv.Lines = {
        {.Description = "Design", .Quantity = {5000}, .Unit = "tímar", .Price = {9'500'000}, .Amount = {47500}},
        {.Description = "Discount", .Quantity = {-12'345}, .Unit = "stk", .Price = {1}, .Amount = {-0}},
        {.Description = "Huge", .Quantity = {9'999'999'999'999'999}, .Unit = "stk",
         .Price = {9'999'999'999'999'999}, .Amount = {huge}},
    };
    inv.MVGPercent = {125'000};
    // The figures agree: the line amounts 47500, 0 and huge add up to this subtotal, and the VAT
    // of -huge brings the total back to 47500. A store that cut either large figure to 64 bits
    // would fail the comparison on reading.
    inv.Subtotal = {huge + 47500};
    inv.VAT = {-huge};
    inv.Total = {47500};
    // Uses the stored number, because the `number` parameter has already been moved from.
    inv.FileName = "faktura_" + inv.InvoiceNumber + "_Build.pdf";
    inv.Pdf = kPdf;
    inv.SessionIDs = std::move(sessions);
    return inv;
  }

  // Passing 0 gives the sessions on no invoice, open ones included. Sessions listed under other
  // assignments are not seen here.
  std::vector<int64_t> billedBy(int64_t invoiceID) {
    std::vector<int64_t> ids;
    for (const WorkSession& s : must(repo.WorkSessionsByAssignment(build.ID, 0))) {
      if (s.InvoiceID == invoiceID) ids.push_back(s.ID);
    }
    // Sorted by ID so that the expected lists need not follow the store's newest-first order; they
    // must be written in ascending order.
    std::sort(ids.begin(), ids.end());
    return ids;
  }
};

TEST_P(StoreKeptInvoiceTest, AnInvoiceReadsBackAsItWasIssued) {
  const Invoice given = issued("2025-03-05_1", {first.ID, second.ID});
  const Invoice stored = must(repo.InsertInvoice(given));
  // Compares a fresh read rather than the value InsertInvoice returned, so the checks cover what
  // the store kept.
  const Invoice got = must(repo.GetInvoiceByID(stored.ID));
  EXPECT_EQ(got.ID, stored.ID);
  EXPECT_EQ(got.AssignmentID, build.ID);
  EXPECT_EQ(got.InvoiceNumber, given.InvoiceNumber);
  EXPECT_EQ(got.TotalAmount, 1.5);
  EXPECT_EQ(got.InvoiceDate.nanosSince(given.InvoiceDate), 0);
  // issued() leaves GeneratedAt unset; the store fills it from its clock, while InvoiceDate stays
  // as the caller gave it.
  EXPECT_EQ(got.GeneratedAt.nanosSince(clock.now()), 0);
  EXPECT_EQ(got.ClientName, "Acme");
  EXPECT_EQ(got.ClientAddress, "Road 1\nTórshavn");
  EXPECT_EQ(got.ClientEmail, "a@acme.example");
  EXPECT_EQ(got.ClientPhone, "+298 1");
  EXPECT_EQ(got.Period, given.Period);
  // Stops the test on a mismatch, since the loop indexes both lists with the same i.
  ASSERT_EQ(got.Lines.size(), given.Lines.size());
  for (std::size_t i = 0; i < got.Lines.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(got.Lines[i].Description, given.Lines[i].Description);
    EXPECT_EQ(got.Lines[i].Quantity, given.Lines[i].Quantity);
    EXPECT_EQ(got.Lines[i].Unit, given.Lines[i].Unit);
    EXPECT_EQ(got.Lines[i].Price, given.Lines[i].Price);
    EXPECT_EQ(got.Lines[i].Amount, given.Lines[i].Amount);
  }
  EXPECT_EQ(got.MVGPercent, given.MVGPercent);
  EXPECT_EQ(got.Subtotal, given.Subtotal);
  EXPECT_EQ(got.VAT, given.VAT);
  EXPECT_EQ(got.Total, given.Total);
  EXPECT_EQ(got.FileName, given.FileName);
  // Both sides are strings with a stored length, so the comparison runs past the NUL in the
  // middle.
  EXPECT_EQ(got.Pdf, kPdf);
  EXPECT_EQ(got.SessionIDs, (std::vector<int64_t>{first.ID, second.ID}));
  EXPECT_FALSE(got.isCreditNote());
  EXPECT_FALSE(got.isCancelled());
  EXPECT_EQ(repo.GetInvoiceByID(stored.ID + 1).error(), ErrNotFound);
  EXPECT_TRUE(must(repo.InvoiceNumberTaken("2025-03-05_1")));
  EXPECT_FALSE(must(repo.InvoiceNumberTaken("2025-03-05_2")));
}

TEST_P(StoreKeptInvoiceTest, ListsAreNewestInvoiceDateFirstWithoutTheBytes) {
  const Assignment other = assignment(acme.ID, "Other");
  Invoice older = issued("A", {});
  older.InvoiceDate = wallTime(-48h);
  Invoice newer = issued("B", {});
  newer.InvoiceDate = wallTime(48h);
  Invoice sameDay = issued("C", {});  // recorded later, same date as newer
  sameDay.InvoiceDate = wallTime(48h);
  Invoice elsewhere = issued("D", {});
  elsewhere.AssignmentID = other.ID;
  // Recorded as B, A, C, D, which is neither the date order nor its reverse, so a list in
  // recording order would not pass.
  for (const Invoice& inv : {newer, older, sameDay, elsewhere}) must(repo.InsertInvoice(inv));

  // Returns the numbers in list order and checks on the way that each entry carries its file name
  // and total but leaves out the bytes, lines and session IDs.
  const auto numbers = [](const std::vector<Invoice>& list) {
    std::vector<std::string> n;
    for (const Invoice& inv : list) {
      n.push_back(inv.InvoiceNumber);
      EXPECT_TRUE(inv.Pdf.empty() && inv.Lines.empty() && inv.SessionIDs.empty()) << inv.InvoiceNumber;
      EXPECT_EQ(inv.FileName, "faktura_" + inv.InvoiceNumber + "_Build.pdf");
      EXPECT_EQ(inv.Total, exact::Ore{47500});
    }
    return n;
  };
  // B and C share a date, and the one recorded later comes first. D keeps the 24h date from
  // issued(), so it falls between them and A at -48h. An argument of 0 lists all assignments.
  EXPECT_EQ(numbers(must(repo.ListInvoices(0))), (std::vector<std::string>{"C", "B", "D", "A"}));
  EXPECT_EQ(numbers(must(repo.ListInvoices(build.ID))), (std::vector<std::string>{"C", "B", "A"}));
  EXPECT_EQ(numbers(must(repo.ListInvoices(other.ID))), (std::vector<std::string>{"D"}));
  // An unknown assignment gives an empty list, not an error.
  EXPECT_TRUE(must(repo.ListInvoices(99)).empty());
}

TEST_P(StoreKeptInvoiceTest, RecordingMarksTheBilledSessionsOnly) {
  const WorkSession later = manualSession(design, wallTime(3h), wallTime(4h));
  const Assignment other = assignment(acme.ID, "Other");
  // An invoice without sessions bills no time, so the assignment still counts as having none
  // billed.
  must(repo.InsertInvoice(issued("Extras only", {})));
  EXPECT_FALSE(must(repo.HasBilledTime(build.ID)));
  const Invoice inv = must(repo.InsertInvoice(issued("N", {first.ID, second.ID})));
  EXPECT_TRUE(must(repo.HasBilledTime(build.ID)));
  EXPECT_FALSE(must(repo.HasBilledTime(other.ID)));
  EXPECT_FALSE(must(repo.HasBilledTime(999)));
  EXPECT_EQ(billedBy(inv.ID), (std::vector<int64_t>{first.ID, second.ID}));
  // `later` belongs to the same assignment and task as a billed session, yet stays free because
  // the invoice did not name it.
  EXPECT_EQ(billedBy(0), (std::vector<int64_t>{later.ID}));
  // A new session is never born billed, whatever it is handed.
  WorkSession typed{.AssignmentID = build.ID, .TaskID = design.ID, .TaskDescription = "1 - Design",
                    .StartTime = wallTime(5h), .EndTime = wallTime(6h), .InvoiceID = inv.ID};
  EXPECT_EQ(must(repo.InsertManualWorkSession(typed)).InvoiceID, 0);
  // The same rule for a session started by the timer, which goes through a different insert call.
  WorkSession timed{.AssignmentID = build.ID, .TaskID = design.ID, .InvoiceID = inv.ID};
  EXPECT_EQ(must(repo.InsertWorkSession(timed)).InvoiceID, 0);
}

// Whatever refuses the recording records nothing: no number taken, no
// session marked, no identifier used.
TEST_P(StoreKeptInvoiceTest, ARefusedRecordingChangesNothing) {
  const Assignment other = assignment(acme.ID, "Other");
  const Task elsewhere = task(other.ID, "Elsewhere");
  const WorkSession foreign = manualSession(elsewhere, wallTime(0s), wallTime(1h));
  const WorkSession open = openSession(design);
  const Invoice standing = must(repo.InsertInvoice(issued("Billed", {first.ID})));
  struct Case {
    const char* name;
    std::vector<int64_t> sessions;
    Error error;
  };
  // Each case names `second` first, which could be billed by itself. A store that marked sessions
  // while still checking the rest would leave `second` marked, and the check on the unbilled
  // sessions would show it.
  const Case kCases[] = {
      {"a session already billed", {second.ID, first.ID}, ErrAlreadyInvoiced},
      {"a session twice", {second.ID, second.ID}, ErrAlreadyInvoiced},
      {"a missing session", {second.ID, 999}, ErrNotFound},
      {"an open session", {second.ID, open.ID}, ErrNotFound},
      {"a session of another assignment", {second.ID, foreign.ID}, ErrNotFound},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(repo.InsertInvoice(issued("Refused", c.sessions)).error(), c.error);
    // billedBy() reads the sessions of build alone, so this is what would reveal a mark left on
    // `foreign`.
    EXPECT_FALSE(must(repo.HasBilledTime(other.ID)));
    EXPECT_FALSE(must(repo.InvoiceNumberTaken("Refused")));
    EXPECT_EQ(billedBy(0), (std::vector<int64_t>{second.ID, open.ID}));
    EXPECT_EQ(billedBy(standing.ID), (std::vector<int64_t>{first.ID}));
  }
  // A taken number must also leave the session unmarked, although `second` itself is free to bill.
  EXPECT_EQ(repo.InsertInvoice(issued("Billed", {second.ID})).error().text(), kDuplicateInvoiceText);
  EXPECT_EQ(billedBy(0), (std::vector<int64_t>{second.ID, open.ID}));
  // None of the six refusals above used an identifier, so the next one follows `standing`
  // directly. It also shows that `second` can still be billed.
  EXPECT_EQ(must(repo.InsertInvoice(issued("Next", {second.ID}))).ID, standing.ID + 1);
}

TEST_P(StoreKeptInvoiceTest, BilledTimeCannotBeChangedOrDeleted) {
  const Invoice inv = must(repo.InsertInvoice(issued("2026-12-20_1", {first.ID})));
  // The refusal names the invoice by its number, and the messages differ only in what they call
  // the thing that was to change.
  const std::string lock = " is on invoice 2026-12-20_1: cancel the invoice to change it.";
  WorkSession edit = first;
  edit.EndTime = wallTime(2h);
  struct Case {
    const char* name;
    std::function<Error()> attempt;
    std::string error;
  };
  const std::vector<Case> kCases = {
      {"edit the session", [&] { return repo.UpdateWorkSession(first.ID, edit); }, "This session" + lock},
      {"delete the session", [&] { return repo.DeleteWorkSession(first.ID); }, "This session" + lock},
      {"delete its task", [&] { return repo.DeleteTask(design.ID); }, "Time of this task" + lock},
      // Named before the tasks that also keep it.
      {"delete its assignment", [&] { return repo.DeleteAssignment(build.ID); }, "Time of this assignment" + lock},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.attempt().text(), c.error);
    const std::vector<WorkSession> kept = must(repo.WorkSessionsByAssignment(build.ID, 0));
    ASSERT_EQ(kept.size(), 2u);
    // The list is newest first, so `second` is at 0 and the billed session at 1.
    EXPECT_EQ(kept[1].ID, first.ID);
    // The refused edit would have moved the end from 30 minutes to two hours.
    EXPECT_EQ(kept[1].EndTime->nanosSince(*first.EndTime), 0);
    EXPECT_EQ(kept[1].InvoiceID, inv.ID);
  }
  // Unbilled time beside it stays free; a rename only relabels.
  mustSucceed(repo.UpdateTask(design.ID, "Drawing"));
  WorkSession moved = second;
  moved.EndTime = wallTime(3h);
  mustSucceed(repo.UpdateWorkSession(second.ID, moved));
  // The session is removed before its task, and `code` holds no billed time. `design` could not
  // go, as `first` is still on the invoice.
  mustSucceed(repo.DeleteWorkSession(second.ID));
  mustSucceed(repo.DeleteTask(code.ID));
}

// A session listed under one assignment but moved onto a task of another
// keeps that other assignment too.
TEST_P(StoreKeptInvoiceTest, BilledTimeOnATaskOfAnotherAssignmentKeepsThatAssignment) {
  const Assignment other = assignment(acme.ID, "Other");
  const Task borrowed = task(other.ID, "Borrowed");
  WorkSession moved = first;
  moved.TaskID = borrowed.ID;
  mustSucceed(repo.UpdateWorkSession(first.ID, moved));
  // Accepted although the task belongs to `other`: the session is still listed under build, and
  // that is the assignment the invoice is checked against.
  must(repo.InsertInvoice(issued("N", {first.ID})));
  // No session is listed under `other`. Its task alone ties it to the billed time, and that is
  // enough to refuse the deletion.
  EXPECT_EQ(repo.DeleteAssignment(other.ID).text(),
            "Time of this assignment is on invoice N: cancel the invoice to change it.");
}

TEST_P(StoreKeptInvoiceTest, ACreditNoteCancelsTheInvoiceAndFreesItsTime) {
  const Invoice original = must(repo.InsertInvoice(issued("2025-03-05_1", {first.ID, second.ID})));
  // Moves the clock so that the credit note's GeneratedAt can be told from the original's.
  clock.advance(2h);
  Invoice note = issued("2025-03-05_2", {first.ID});  // sessions given to a credit note are ignored
  // The caller leaves the link empty; CancelInvoice sets it to the invoice being cancelled.
  note.CreditNoteFor = 0;
  note.Total = {-47500};
  const Invoice credit = must(repo.CancelInvoice(original.ID, note));
  // Credit notes take their identifiers from the same series as invoices.
  EXPECT_EQ(credit.ID, original.ID + 1);
  EXPECT_EQ(credit.CreditNoteFor, original.ID);
  EXPECT_TRUE(credit.isCreditNote());

  const Invoice cancelled = must(repo.GetInvoiceByID(original.ID));
  // The link runs both ways: the original names its credit note in CancelledBy, and the note names
  // the original in CreditNoteFor.
  EXPECT_EQ(cancelled.CancelledBy, credit.ID);
  EXPECT_TRUE(cancelled.isCancelled());
  EXPECT_EQ(cancelled.Pdf, kPdf);  // never deleted, never changed
  EXPECT_EQ(cancelled.Total, exact::Ore{47500});
  // The original loses its sessions on cancellation, which is what lets a later invoice take them.
  EXPECT_TRUE(cancelled.SessionIDs.empty());
  const Invoice kept = must(repo.GetInvoiceByID(credit.ID));
  EXPECT_EQ(kept.Total, exact::Ore{-47500});
  EXPECT_EQ(kept.Pdf, kPdf);
  EXPECT_EQ(kept.GeneratedAt.nanosSince(clock.now()), 0);
  EXPECT_TRUE(kept.SessionIDs.empty());
  // Both sessions are freed, though the note was handed just one of them: the original's marks
  // decide, not the note's list.
  EXPECT_EQ(billedBy(0), (std::vector<int64_t>{first.ID, second.ID}));
  EXPECT_FALSE(must(repo.HasBilledTime(build.ID)));

  // The same numbering: the day counts both.
  EXPECT_EQ(must(repo.NextInvoiceNumber(march5())), "2025-03-05_3");
  // Final: neither is cancelled again, and nothing changes.
  EXPECT_EQ(repo.CancelInvoice(original.ID, issued("X", {})).error(), ErrAlreadyCancelled);
  EXPECT_EQ(repo.CancelInvoice(credit.ID, issued("Y", {})).error(), ErrCreditNoteFinal);
  EXPECT_EQ(repo.CancelInvoice(999, issued("Z", {})).error(), ErrNotFound);
  // A refused cancellation must not leave its note behind, so none of the three numbers may be
  // taken.
  for (const char* n : {"X", "Y", "Z"}) EXPECT_FALSE(must(repo.InvoiceNumberTaken(n))) << n;

  // The freed time can be changed, and billed again.
  const Invoice again = must(repo.InsertInvoice(issued("2025-03-05_3", {first.ID, second.ID})));
  EXPECT_EQ(billedBy(again.ID), (std::vector<int64_t>{first.ID, second.ID}));
  const std::vector<Invoice> listed = must(repo.ListInvoices(build.ID));
  ASSERT_EQ(listed.size(), 3u);
  for (const Invoice& inv : listed) {
    SCOPED_TRACE(inv.InvoiceNumber);
    // Across the three invoices, only the original is cancelled and only the note is a credit
    // note; the new invoice for the same time is neither.
    EXPECT_EQ(inv.isCancelled(), inv.ID == original.ID);
    EXPECT_EQ(inv.isCreditNote(), inv.ID == credit.ID);
  }
}

TEST_P(StoreKeptInvoiceTest, ACreditNoteWithATakenNumberChangesNothing) {
  const Invoice original = must(repo.InsertInvoice(issued("N1", {first.ID})));
  must(repo.InsertInvoice(issued("N2", {})));
  // Recording the note and cancelling the original succeed or fail together. The taken number
  // stops the note, so the original stays in force and keeps `first` marked.
  EXPECT_EQ(repo.CancelInvoice(original.ID, issued("N2", {})).error().text(), kDuplicateInvoiceText);
  EXPECT_FALSE(must(repo.GetInvoiceByID(original.ID)).isCancelled());
  EXPECT_EQ(billedBy(original.ID), (std::vector<int64_t>{first.ID}));
  EXPECT_EQ(must(repo.ListInvoices(0)).size(), 2u);
}

// An invoice of extra lines only locks nothing: its assignment may go, and
// the invoice can still be cancelled.
TEST_P(StoreKeptInvoiceTest, AnInvoiceOutlivesItsAssignmentAndCanStillBeCancelled) {
  const Assignment gone = assignment(acme.ID, "Gone");
  Invoice extrasOnly = issued("E1", {});
  extrasOnly.AssignmentID = gone.ID;
  const Invoice inv = must(repo.InsertInvoice(extrasOnly));
  mustSucceed(repo.DeleteAssignment(gone.ID));
  Invoice note = issued("E2", {});
  note.AssignmentID = gone.ID;
  // Cancelling does not ask for the assignment to exist, unlike InsertInvoice, which refuses the
  // same assignment ID below.
  EXPECT_EQ(must(repo.CancelInvoice(inv.ID, note)).CreditNoteFor, inv.ID);
  // An ordinary invoice still needs its assignment.
  Invoice orphan = issued("E3", {});
  orphan.AssignmentID = gone.ID;
  EXPECT_EQ(repo.InsertInvoice(orphan).error(), ErrNotFound);
}

// Two requests racing for the same sessions: exactly one bills them.
// What an invoice bills: the finished sessions on no invoice, in the whole
// list's order and with its figures, each task labelled as the newest of
// them is; what an invoice marks leaves it, and its cancellation brings it back.
TEST_P(StoreKeptInvoiceTest, UnbilledTimeIsTheWholeListsFinishedSessionsOnNoInvoice) {
  const Task elsewhere = task(assignment(acme.ID, "Other").ID, "Elsewhere");
  // Finished and on no invoice, but under another assignment, so it must not appear in any list
  // below.
  manualSession(elsewhere, wallTime(3h), wallTime(4h));
  // The same start as `second`, recorded later: listed before it.
  WorkSession third = manualSession(design, wallTime(1h), wallTime(100min));
  // Gives `third` an older label than `fourth`. While `fourth` is unbilled its label wins; once it
  // is billed, `third` is the newest left for the task and names it.
  third.TaskDescription = "1 - Design, as it was called";
  mustSucceed(repo.UpdateWorkSession(third.ID, third));
  const WorkSession fourth = manualSession(design, wallTime(3h), wallTime(4h));
  clock.advance(5h);
  // Still running, so it is missing from each expected list, though the whole list contains it.
  openSession(code);

  const auto expectUnbilled = [&](const std::vector<int64_t>& ids, const std::vector<TaskLabel>& labels) {
    const BillableTime got = must(repo.UnbilledTime(build.ID));
    std::vector<int64_t> gotIDs;
    for (const BillableSession& s : got.Sessions) gotIDs.push_back(s.ID);
    EXPECT_EQ(gotIDs, ids);
    // Each as the whole list has it.
    const std::vector<WorkSession> whole = must(repo.WorkSessionsByAssignment(build.ID, 0));
    for (const BillableSession& s : got.Sessions) {
      const auto same = std::find_if(whole.begin(), whole.end(), [&](const WorkSession& w) { return w.ID == s.ID; });
      // Guards the dereferences that follow. Within a lambda ASSERT leaves the lambda, not the
      // test.
      ASSERT_NE(same, whole.end());
      EXPECT_EQ(s.TaskID, same->TaskID);
      EXPECT_EQ(s.StartTime.nanosSince(same->StartTime), 0);
      EXPECT_EQ(s.DurationMinutes, same->DurationMinutes);
    }
    ASSERT_EQ(got.Labels.size(), labels.size());
    for (std::size_t i = 0; i < labels.size(); ++i) {
      EXPECT_EQ(got.Labels[i].TaskID, labels[i].TaskID) << i;
      EXPECT_EQ(got.Labels[i].Description, labels[i].Description) << i;
    }
  };
  {
    SCOPED_TRACE("nothing billed");
    // `third` and `second` start together, and the later recorded one leads. Each task has one
    // label, however many sessions it has.
    expectUnbilled({fourth.ID, third.ID, second.ID, first.ID},
                   {{design.ID, "1 - Design"}, {code.ID, "2 - Code"}});
  }
  const Invoice billed = must(repo.InsertInvoice(issued("2025-03-05_1", {fourth.ID, second.ID})));
  {
    SCOPED_TRACE("two billed");
    // With `second` billed, `code` has no finished unbilled session left, so its label goes too.
    expectUnbilled({third.ID, first.ID}, {{design.ID, "1 - Design, as it was called"}});
  }
  must(repo.CancelInvoice(billed.ID, issued("2025-03-05_2", {})));
  {
    SCOPED_TRACE("their invoice cancelled");
    expectUnbilled({fourth.ID, third.ID, second.ID, first.ID},
                   {{design.ID, "1 - Design"}, {code.ID, "2 - Code"}});
  }
  const BillableTime none = must(repo.UnbilledTime(999));
  EXPECT_TRUE(none.Sessions.empty());
  EXPECT_TRUE(none.Labels.empty());
}

TEST_P(StoreKeptInvoiceTest, ConcurrentInvoicesForTheSameTimeBillItOnce) {
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    // A new session each round, since the one from the round before is already billed.
    const WorkSession s = manualSession(design, wallTime(10h), wallTime(11h));
    std::atomic<int> recorded{0};
    std::atomic<int> refused{0};
    std::vector<std::thread> racers;
    for (int i = 0; i < 2; ++i) {
      // Takes i by value because the loop changes it. The rest is held by reference, which is
      // sound since both threads are joined before the round ends.
      racers.emplace_back([&, i] {
        // The racers use different numbers, such as R0-0 and R0-1, so the loser can be refused
        // over the session and not over a duplicate number.
        auto r = repo.InsertInvoice(issued("R" + std::to_string(round) + "-" + std::to_string(i), {s.ID}));
        if (r.ok()) ++recorded;
        // Counts this one error alone; a loser failing for another reason would leave the count at
        // 0 and fail the test.
        if (!r.ok() && r.error() == ErrAlreadyInvoiced) ++refused;
      });
    }
    for (std::thread& t : racers) t.join();
    EXPECT_EQ(recorded.load(), 1);
    EXPECT_EQ(refused.load(), 1);
  }
}

INSTANTIATE_STORE_TEST_SUITE_P(StoreKeptInvoiceTest);

using MemoryKeptInvoiceResetTest = StoreKeptInvoiceTest;

TEST_P(MemoryKeptInvoiceResetTest, ResetForgetsInvoicesAndTheirMarks) {
  must(repo.InsertInvoice(issued("N", {first.ID})));
  under.resetter()->Reset();
  EXPECT_TRUE(must(repo.ListInvoices(0)).empty());
  EXPECT_FALSE(must(repo.InvoiceNumberTaken("N")));
  // The fixture's records went with the reset, so build, design and first are made again before
  // issued() uses build.ID.
  build = assignment(company().ID);
  design = task(build.ID);
  first = manualSession(design, wallTime(0s), wallTime(1h));
  // The number N is free again and identifiers restart at 1, so no trace of the earlier invoice
  // can block or renumber this one.
  const Invoice again = must(repo.InsertInvoice(issued("N", {first.ID})));
  EXPECT_EQ(again.ID, 1);
  EXPECT_TRUE(must(repo.GetInvoiceByID(1)).SessionIDs == std::vector<int64_t>{first.ID});
}

INSTANTIATE_MEMORY_TEST_SUITE_P(MemoryKeptInvoiceResetTest);

}  // namespace
}  // namespace brindlow::repository
