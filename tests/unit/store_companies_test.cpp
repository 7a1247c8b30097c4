// Companies, assignments and identifiers through the Repository interface,
// over both stores; Reset over the memory store, the one that has it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "store_fixture.h"

namespace brindlow::repository {
namespace {

// Collects the Name of the records in the order given, so comparing the result with a literal
// vector checks a list's order as well as its contents.
template <class Record>
std::vector<std::string> names(const std::vector<Record>& records) {
  std::vector<std::string> out;
  for (const Record& r : records) out.push_back(r.Name);
  return out;
}

// Needs no store, hence plain TEST rather than TEST_P.
TEST(StoreErrorTest, NamedErrorsCarryTheirTextsAndAreToldApartByIdentity) {
  EXPECT_EQ(ErrNotFound.text(), "record not found");
  EXPECT_EQ(ErrUpdateFailed.text(), "update failed");
  EXPECT_EQ(ErrDeleteFailed.text(), "delete failed");
  EXPECT_EQ(ErrHasChildren.text(), "cannot delete: has dependent records that must be removed first");
  // An error newly made with the very same text still differs from the named one, so callers have
  // to compare with the constants and not with text.
  EXPECT_NE(Error::New("record not found"), ErrNotFound);
  // A default Error is the "no error" value and tests false; mustSucceed relies on this.
  EXPECT_FALSE(Error());
}

using StoreCompanyTest = StoreTest;

TEST_P(StoreCompanyTest, InsertKeepsTheCallersFieldsAndSetsItsOwn) {
  // Moves the clock off the fixture's starting time, so a creation time taken when the store was
  // made would not pass for one taken at the insertion.
  clock.advance(5min);
  // ID and CreatedAt are decoys: the store has to replace 99 with its own first identifier, 1, and
  // the time two days back with the clock's present reading.
  Company stored = must(repo.InsertCompany(Company{.ID = 99,
                                                   .Name = "Acme",
                                                   .Address = "Main Street 1",
                                                   .ContactEmail = "a@acme.example",
                                                   .ContactPhone = "+298 123456",
                                                   .HourlyRate = 650.5,
                                                   .CreatedAt = wallTime(-48h)}));
  EXPECT_EQ(stored.ID, 1);
  EXPECT_EQ(stored.CreatedAt.nanosSince(clock.now()), 0);
  EXPECT_TRUE(stored.CreatedAt.hasSteady());

  Company read = must(repo.GetCompanyByID(1));
  EXPECT_EQ(read.Name, "Acme");
  EXPECT_EQ(read.Address, "Main Street 1");
  EXPECT_EQ(read.ContactEmail, "a@acme.example");
  EXPECT_EQ(read.ContactPhone, "+298 123456");
  EXPECT_EQ(read.HourlyRate, 650.5);
  // Only the record returned by the insertion is checked for a steady reading. The one read back
  // is compared by time alone, since the SQLite store does not keep steady readings.
  EXPECT_EQ(read.CreatedAt.nanosSince(stored.CreatedAt), 0);
}

TEST_P(StoreCompanyTest, EmptyFieldsAreStored) {
  Company stored = must(repo.InsertCompany(Company{}));
  EXPECT_EQ(must(repo.GetCompanyByID(stored.ID)).Name, "");
}

TEST_P(StoreCompanyTest, MissingCompanyIsNotFound) {
  company();
  // The single company has identifier 1, so these are the value below the first, the next one not
  // yet given out, and a negative one.
  for (int64_t id : {0, 2, -1}) {
    SCOPED_TRACE(id);
    Result<Company> r = repo.GetCompanyByID(id);
    EXPECT_EQ(r.error(), ErrNotFound);
  }
}

// One of Acme's assignments is archived, to show that a rename reaches assignments whatever their
// status, and one belongs to another company, to show that it stops there.
TEST_P(StoreCompanyTest, UpdateReplacesEveryFieldAndRenamesItsAssignmentsOnly) {
  Company acme = company("Acme");
  Company other = company("Other");
  Assignment a1 = assignment(acme.ID, "One");
  Assignment a2 = assignment(acme.ID, "Two", "archived");
  Assignment b = assignment(other.ID, "Theirs");

  clock.advance(1h);
  // The update replaces the whole record, so an empty name is stored as a value and does not mean
  // "leave as it is". ID and CreatedAt are the exceptions: 42 and the time an hour later are
  // ignored, as the reads below check.
  mustSucceed(repo.UpdateCompany(acme.ID, Company{.ID = 42, .Name = "", .HourlyRate = 0,
                                                  .CreatedAt = clock.now()}));
  Company read = must(repo.GetCompanyByID(acme.ID));
  EXPECT_EQ(read.ID, acme.ID);
  EXPECT_EQ(read.Name, "");
  EXPECT_EQ(read.CreatedAt.nanosSince(acme.CreatedAt), 0);

  mustSucceed(repo.UpdateCompany(acme.ID, Company{.Name = "Acme Ltd", .Address = "Harbour 2",
                                                  .ContactEmail = "x@y", .ContactPhone = "1",
                                                  .HourlyRate = 700}));
  read = must(repo.GetCompanyByID(acme.ID));
  EXPECT_EQ(read.Name, "Acme Ltd");
  EXPECT_EQ(read.Address, "Harbour 2");
  EXPECT_EQ(read.ContactEmail, "x@y");
  EXPECT_EQ(read.ContactPhone, "1");
  EXPECT_EQ(read.HourlyRate, 700);
  // The assignments were not touched themselves; their CompanyName has to follow the company's
  // present name.
  EXPECT_EQ(must(repo.GetAssignmentByID(a1.ID)).CompanyName, "Acme Ltd");
  EXPECT_EQ(must(repo.GetAssignmentByID(a2.ID)).CompanyName, "Acme Ltd");
  EXPECT_EQ(must(repo.GetAssignmentByID(b.ID)).CompanyName, "Other");
}

// Only company 1 exists. Updating 0 or 2 has to fail without creating a record, and the last check
// shows that company 1 was not changed in its place.
TEST_P(StoreCompanyTest, UpdateOfMissingCompanyFails) {
  company();
  for (int64_t id : {0, 2}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(repo.UpdateCompany(id, Company{.Name = "X"}), ErrUpdateFailed);
  }
  EXPECT_EQ(must(repo.GetCompanyByID(1)).Name, "Acme");
}

// An archived assignment blocks the deletion just as an active one would. The refusal leaves the
// company in place, and once the assignment is deleted the same call succeeds.
TEST_P(StoreCompanyTest, DeleteRefusesWhileAnyAssignmentNamesIt) {
  Company acme = company();
  Assignment archived = assignment(acme.ID, "Old", "archived");

  Error err = repo.DeleteCompany(acme.ID);
  EXPECT_EQ(err, ErrHasChildren);
  EXPECT_EQ(err.text(), "cannot delete: has dependent records that must be removed first");
  EXPECT_TRUE(repo.GetCompanyByID(acme.ID).ok());

  mustSucceed(repo.DeleteAssignment(archived.ID));
  mustSucceed(repo.DeleteCompany(acme.ID));
  EXPECT_EQ(repo.GetCompanyByID(acme.ID).error(), ErrNotFound);
  // For a company already gone the answer is ErrDeleteFailed, while a read of it gives
  // ErrNotFound; the two operations report absence differently.
  EXPECT_EQ(repo.DeleteCompany(acme.ID), ErrDeleteFailed);
  EXPECT_EQ(repo.DeleteCompany(0), ErrDeleteFailed);
}

TEST_P(StoreCompanyTest, AllCompaniesSortByCaseFoldedName) {
  // Ø folds to U+00F8, which is above z (U+007A), so Ørn comes last although it was inserted
  // second.
  for (const char* name : {"zeta", "\xC3\x98rn", "beta", "Alpha"}) company(name);
  EXPECT_EQ(names(must(repo.AllCompanies())),
            (std::vector<std::string>{"Alpha", "beta", "zeta", "\xC3\x98rn"}));
}

// Folded, å (U+00E5) is below ø (U+00F8), and both are above every ASCII
// letter; Ø folds to ø, so Ørn and øks order by their second letters.
TEST_P(StoreCompanyTest, NonAsciiNamesSortByTheirFoldedCodePoints) {
  // "\xC3\x85" and "bo" are separate literals because b is a hexadecimal digit and would otherwise
  // be read as part of the escape. Without folding, Zulu (Z is 0x5A) would come before eKsempel (e
  // is 0x65); folded, e is below z.
  for (const char* name : {"\xC3\x98rn", "\xC3\xB8ks", "\xC3\x85" "bo", "eKsempel", "Zulu"}) company(name);
  EXPECT_EQ(names(must(repo.AllCompanies())),
            (std::vector<std::string>{"eKsempel", "Zulu", "\xC3\x85" "bo", "\xC3\xB8ks", "\xC3\x98rn"}));
}

// Names equal without case list in the order they were inserted.
TEST_P(StoreCompanyTest, CompaniesEqualWithoutCaseListByIdentifier) {
  // All three fold to "acme", so only the identifier can order them. A byte-wise tie-break would
  // give ACME, Acme, acme, which is first, third, second.
  const int64_t first = company("ACME").ID;
  const int64_t second = company("acme").ID;
  const int64_t third = company("Acme").ID;
  std::vector<int64_t> ids;
  for (const Company& c : must(repo.AllCompanies())) ids.push_back(c.ID);
  EXPECT_EQ(ids, (std::vector<int64_t>{first, second, third}));
}

// The name order is kept up to date through renames and deletes.
TEST_P(StoreCompanyTest, RenamedAndDeletedCompaniesLeaveTheOrder) {
  Company zeta = company("zeta");
  Company beta = company("beta");
  Company alpha = company("Alpha");
  // This rename moves a company from the end of the list to the front, while the next one changes
  // only the case of a name and so must leave its place after Alpha.
  mustSucceed(repo.UpdateCompany(zeta.ID, Company{.Name = "Aardvark"}));
  mustSucceed(repo.UpdateCompany(beta.ID, Company{.Name = "BETA"}));
  EXPECT_EQ(names(must(repo.AllCompanies())), (std::vector<std::string>{"Aardvark", "Alpha", "BETA"}));
  mustSucceed(repo.DeleteCompany(alpha.ID));
  EXPECT_EQ(names(must(repo.AllCompanies())), (std::vector<std::string>{"Aardvark", "BETA"}));
  // A failed update must not put the deleted company back into the order. If it did, "Again" would
  // show up between Aardvark and BETA.
  EXPECT_EQ(repo.UpdateCompany(alpha.ID, Company{.Name = "Again"}), ErrUpdateFailed);
  EXPECT_EQ(names(must(repo.AllCompanies())), (std::vector<std::string>{"Aardvark", "BETA"}));
}

// The names hold bytes that can't occur in UTF-8, a two-byte sequence cut short and a stray
// continuation byte. They must neither fail the listing nor come back altered. B folds to b, which
// is a prefix of "b\xC3", so it goes first.
TEST_P(StoreCompanyTest, NamesWithInvalidUtf8StillSort) {
  for (const char* name : {"\xFF\xFE", "b\xC3", "B", "a\x80"}) company(name);
  EXPECT_EQ(names(must(repo.AllCompanies())),
            (std::vector<std::string>{"a\x80", "B", "b\xC3", "\xFF\xFE"}));
}

using StoreAssignmentTest = StoreTest;

TEST_P(StoreAssignmentTest, InsertTakesTheCompanyNameAndDefaultsTheStatus) {
  Company acme = company("Acme");
  struct Case {
    const char* status;
    const char* stored;
  };
  // Only an empty status is replaced, by "active". "Paused" shows that a word outside the usual
  // ones is stored as given, capital included.
  constexpr Case kCases[] = {{"", "active"}, {"archived", "archived"}, {"Paused", "Paused"}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.status);
    clock.advance(1s);
    // ID, CompanyName and CreatedAt are decoys. The name has to come from the company that
    // CompanyID points to, and the time from the clock, which moves a second per case so that the
    // creation times differ.
    Assignment stored = must(repo.InsertAssignment(Assignment{.ID = 77,
                                                              .CompanyID = acme.ID,
                                                              .CompanyName = "Wrong",
                                                              .Name = "Build",
                                                              .Description = "All of it",
                                                              .HourlyRate = 0,
                                                              .Status = c.status,
                                                              .CreatedAt = wallTime(-1h)}));
    Assignment read = must(repo.GetAssignmentByID(stored.ID));
    EXPECT_EQ(read.CompanyID, acme.ID);
    EXPECT_EQ(read.CompanyName, "Acme");
    EXPECT_EQ(read.Name, "Build");
    EXPECT_EQ(read.Description, "All of it");
    EXPECT_EQ(read.HourlyRate, 0);
    EXPECT_EQ(read.Status, c.stored);
    EXPECT_EQ(read.CreatedAt.nanosSince(clock.now()), 0);
  }
}

// The only company has identifier 1, so the insertion under 2 fails. The next assignment still
// gets 1, which shows that the failure used up no number.
TEST_P(StoreAssignmentTest, InsertUnderMissingCompanyFailsAndTakesNoIdentifier) {
  Company acme = company();
  Result<Assignment> failed = repo.InsertAssignment(Assignment{.CompanyID = acme.ID + 1});
  EXPECT_EQ(failed.error(), ErrNotFound);
  EXPECT_EQ(failed.error().text(), "record not found");
  EXPECT_EQ(assignment(acme.ID).ID, 1);
}

TEST_P(StoreAssignmentTest, UpdateKeepsOwnerAndCreationAndAnEmptyStatusKeepsTheStored) {
  Company acme = company("Acme");
  Company other = company("Other");
  Assignment a = assignment(acme.ID, "Build", "archived");
  clock.advance(1h);
  // Tries to move the assignment to the other company and to give it a new identifier and creation
  // time; none of these may change. The empty status keeps "archived" here, whereas on insertion
  // it would become "active".
  mustSucceed(repo.UpdateAssignment(a.ID, Assignment{.ID = 9,
                                                     .CompanyID = other.ID,
                                                     .CompanyName = "Other",
                                                     .Name = "Rebuild",
                                                     .Description = "More",
                                                     .HourlyRate = 500,
                                                     .Status = "",
                                                     .CreatedAt = clock.now()}));
  Assignment read = must(repo.GetAssignmentByID(a.ID));
  EXPECT_EQ(read.ID, a.ID);
  EXPECT_EQ(read.CompanyID, acme.ID);
  EXPECT_EQ(read.CompanyName, "Acme");
  EXPECT_EQ(read.Name, "Rebuild");
  EXPECT_EQ(read.Description, "More");
  EXPECT_EQ(read.HourlyRate, 500);
  EXPECT_EQ(read.Status, "archived");
  EXPECT_EQ(read.CreatedAt.nanosSince(a.CreatedAt), 0);
  // Besides the record's own CompanyID, the other company's list is looked at, in case the update
  // had moved the assignment there.
  EXPECT_TRUE(must(repo.AssignmentsByCompany(other.ID)).empty());

  mustSucceed(repo.UpdateAssignment(a.ID, Assignment{.Name = "Rebuild", .Status = "active"}));
  EXPECT_EQ(must(repo.GetAssignmentByID(a.ID)).Status, "active");
}

TEST_P(StoreAssignmentTest, MissingAssignmentFailsEachOperationWithItsError) {
  assignment(company().ID);
  for (int64_t id : {0, 2}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(repo.GetAssignmentByID(id).error(), ErrNotFound);
    EXPECT_EQ(repo.UpdateAssignment(id, Assignment{.Name = "X"}), ErrUpdateFailed);
    EXPECT_EQ(repo.DeleteAssignment(id), ErrDeleteFailed);
    // A missing assignment gives an error here, not a total of zero hours.
    EXPECT_EQ(repo.TotalHoursForAssignment(id).error(), ErrNotFound);
  }
}

// The refusal has to come before anything is removed: the 60-second session must still be listed
// and still count as one minute, 1/60 of an hour. The limit of 0 given to WorkSessionsByAssignment
// does not mean "none", as the session is returned.
TEST_P(StoreAssignmentTest, DeleteRefusesWhileTasksNameItAndChangesNothing) {
  Assignment a = assignment(company().ID);
  Task t = task(a.ID);
  manualSession(t, wallTime(0s), wallTime(60s));

  EXPECT_EQ(repo.DeleteAssignment(a.ID), ErrHasChildren);
  EXPECT_TRUE(repo.GetAssignmentByID(a.ID).ok());
  EXPECT_EQ(must(repo.WorkSessionsByAssignment(a.ID, 0)).size(), 1u);
  EXPECT_EQ(must(repo.TotalHoursForAssignment(a.ID)), 1.0 / 60);
}

// A session carries its own AssignmentID beside its TaskID, so the two can point to different
// assignments. Deleting an assignment goes by the first, and the totals of a task elsewhere have
// to follow.
TEST_P(StoreAssignmentTest, DeleteRemovesItsSessionsAndLeavesItsInvoices) {
  Company acme = company();
  Assignment gone = assignment(acme.ID, "Gone");
  Assignment kept = assignment(acme.ID, "Kept");
  Task keptTask = task(kept.ID);
  // A session listed under `gone` whose task belongs to `kept`: moved there
  // by an update of its task.
  Task goneTask = task(gone.ID);
  WorkSession moved = manualSession(goneTask, wallTime(0s), wallTime(600s));
  mustSucceed(repo.UpdateWorkSession(moved.ID, WorkSession{.TaskID = keptTask.ID,
                                                           .StartTime = moved.StartTime,
                                                           .EndTime = moved.EndTime}));
  // An assignment with tasks can't be deleted, so its only task goes first. The session outlives
  // it because it now names the kept task, whose total is therefore 10 + 1 = 11 minutes.
  mustSucceed(repo.DeleteTask(goneTask.ID));
  WorkSession stays = manualSession(keptTask, wallTime(0s), wallTime(60s));
  must(repo.InsertInvoice(Invoice{.AssignmentID = gone.ID, .InvoiceNumber = "2025-03-05_1"}));
  EXPECT_EQ(must(repo.TotalMinutesForTask(keptTask.ID)), 11);

  mustSucceed(repo.DeleteAssignment(gone.ID));
  EXPECT_EQ(repo.GetAssignmentByID(gone.ID).error(), ErrNotFound);
  EXPECT_TRUE(must(repo.WorkSessionsByAssignment(gone.ID, 0)).empty());
  EXPECT_EQ(repo.DeleteWorkSession(moved.ID), ErrDeleteFailed);
  // The ten minutes of the moved session went with the assignment it was listed under, 11 - 10 =
  // 1, although its task remains.
  EXPECT_EQ(must(repo.TotalMinutesForTask(keptTask.ID)), 1);
  EXPECT_EQ(must(repo.WorkSessionsByAssignment(kept.ID, 0)).at(0).ID, stays.ID);
  // The invoice still takes its number.
  EXPECT_EQ(must(repo.NextInvoiceNumber(march5())), "2025-03-05_2");
  // Invoice numbers are unique across assignments, so a number held by the deleted assignment's
  // invoice is refused for another assignment too.
  EXPECT_EQ(repo.InsertInvoice(Invoice{.AssignmentID = kept.ID, .InvoiceNumber = "2025-03-05_1"})
                .error()
                .text(),
            "invoice number already exists");
}

// The two companies acme and ACME compare equal, so their assignments are merged by name: Beta of
// ACME falls between alpha and gamma of acme. After them come alpha's Omega and Zulu's first. The
// status is matched exactly, so "Active" with a capital is left out like "archived" and "paused".
TEST_P(StoreAssignmentTest, ActiveAssignmentsSortByCompanyThenNameWithoutCase) {
  Company lower = company("acme");
  Company upper = company("ACME");
  Company zulu = company("Zulu");
  Company alpha = company("alpha");
  assignment(zulu.ID, "first");
  assignment(upper.ID, "Beta");
  assignment(lower.ID, "gamma");
  assignment(lower.ID, "alpha");
  assignment(alpha.ID, "Omega");
  assignment(alpha.ID, "hidden", "archived");
  assignment(alpha.ID, "capital", "Active");
  assignment(zulu.ID, "also hidden", "paused");

  EXPECT_EQ(names(must(repo.AllActiveAssignments())),
            (std::vector<std::string>{"alpha", "Beta", "gamma", "Omega", "first"}));
}

TEST_P(StoreAssignmentTest, AssignmentsByCompanyListNewestFirst) {
  Company acme = company();
  Company other = company("Other");
  for (const char* name : {"first", "second", "third"}) {
    // Gives the assignments distinct creation times, which newest-first needs to have one clear
    // order.
    clock.advance(1min);
    assignment(acme.ID, name);
  }
  assignment(other.ID, "theirs");
  EXPECT_EQ(names(must(repo.AssignmentsByCompany(acme.ID))),
            (std::vector<std::string>{"third", "second", "first"}));
  // An unknown company gives an empty list, not an error.
  EXPECT_TRUE(must(repo.AssignmentsByCompany(99)).empty());
}

// The lists every screen reads, read again after each kind of change, with
// timer starts and stops (which change neither) between the reads: each
// read shows the change at once.
TEST_P(StoreAssignmentTest, ListsShowEveryChangeOfCompaniesAndAssignmentsAtOnce) {
  Company acme = company("Acme");
  const Assignment one = assignment(acme.ID, "One");
  const Task t = task(one.ID);
  // Starts and stops a timer, then puts three reads into one string: the companies with their
  // rates, the company's assignments, and one assignment by identifier. A failed lookup of that
  // assignment would show as a bare "@". std::to_string prints a double with six decimals, hence
  // 0.000000.
  const auto look = [&] {
    const WorkSession s = openSession(t);
    mustSucceed(repo.StopWorkSession(s.ID));
    std::string seen;
    for (const Company& c : must(repo.AllCompanies())) seen += c.Name + "/" + std::to_string(c.HourlyRate) + " ";
    seen += "|";
    for (const Assignment& a : must(repo.AssignmentsByCompany(acme.ID))) seen += " " + a.Name + "@" + a.CompanyName;
    seen += " | " + repo.GetAssignmentByID(one.ID).value_or({}).Name + "@" +
            repo.GetAssignmentByID(one.ID).value_or({}).CompanyName;
    return seen;
  };
  EXPECT_EQ(look(), "Acme/0.000000 | One@Acme | One@Acme");
  // Reads again with nothing changed but another timer, so a repeated read must give the same
  // answer as the first.
  EXPECT_EQ(look(), "Acme/0.000000 | One@Acme | One@Acme");
  const Company beta = company("Beta");
  EXPECT_EQ(look(), "Acme/0.000000 Beta/0.000000 | One@Acme | One@Acme");
  // One rename has to show in all three reads: Zeta now sorts after Beta, and the assignment
  // carries the new company name both in the list and on its own.
  mustSucceed(repo.UpdateCompany(acme.ID, Company{.Name = "Zeta", .HourlyRate = 5}));
  EXPECT_EQ(look(), "Beta/0.000000 Zeta/5.000000 | One@Zeta | One@Zeta");
  // Makes Two newer than One, so that it is listed first.
  clock.advance(1min);
  const Assignment two = assignment(acme.ID, "Two");
  EXPECT_EQ(look(), "Beta/0.000000 Zeta/5.000000 | Two@Zeta One@Zeta | One@Zeta");
  mustSucceed(repo.UpdateAssignment(one.ID, Assignment{.Name = "Uno", .HourlyRate = 1}));
  EXPECT_EQ(look(), "Beta/0.000000 Zeta/5.000000 | Two@Zeta Uno@Zeta | Uno@Zeta");
  mustSucceed(repo.DeleteAssignment(two.ID));
  EXPECT_EQ(look(), "Beta/0.000000 Zeta/5.000000 | Uno@Zeta | Uno@Zeta");
  mustSucceed(repo.DeleteCompany(beta.ID));
  EXPECT_EQ(look(), "Zeta/5.000000 | Uno@Zeta | Uno@Zeta");
}

using StoreIdentifierTest = StoreTest;

// Inserts one record of each kind, lets an insertion of each kind but company fail, and then
// expects 2 for the next of all five.
TEST_P(StoreIdentifierTest, FailedInsertionsTakeNoIdentifier) {
  Assignment a = assignment(company().ID);
  Task t = task(a.ID);
  WorkSession s = openSession(t);
  Invoice inv = must(repo.InsertInvoice(Invoice{.AssignmentID = a.ID, .InvoiceNumber = "N"}));
  // These stop the test on a mismatch, since the expected 2s below make sense only if the first
  // records got 1.
  ASSERT_EQ(a.ID, 1);
  ASSERT_EQ(t.ID, 1);
  ASSERT_EQ(s.ID, 1);
  ASSERT_EQ(inv.ID, 1);

  // The failures have different causes: a missing company, assignment or task (9 was not given
  // out), a manual session without start and end times, and an invoice number already in use.
  EXPECT_FALSE(repo.InsertAssignment(Assignment{.CompanyID = 9}).ok());
  EXPECT_FALSE(repo.InsertTask(Task{.AssignmentID = 9}).ok());
  EXPECT_FALSE(repo.InsertWorkSession(WorkSession{.AssignmentID = a.ID, .TaskID = 9}).ok());
  EXPECT_FALSE(repo.InsertManualWorkSession(WorkSession{.AssignmentID = a.ID, .TaskID = t.ID}).ok());
  EXPECT_FALSE(repo.InsertInvoice(Invoice{.AssignmentID = a.ID, .InvoiceNumber = "N"}).ok());

  EXPECT_EQ(company("Second").ID, 2);
  EXPECT_EQ(assignment(a.CompanyID).ID, 2);
  EXPECT_EQ(task(a.ID).ID, 2);
  EXPECT_EQ(manualSession(t, wallTime(0s), wallTime(1s)).ID, 2);
  EXPECT_EQ(must(repo.InsertInvoice(Invoice{.AssignmentID = a.ID, .InvoiceNumber = "M"})).ID, 2);
}

// The deleted company was the only one, so numbering by the highest stored identifier plus one
// would give 1 again. Expecting 2 rules that out.
TEST_P(StoreIdentifierTest, DeletedIdentifiersAreNotReused) {
  Company first = company();
  mustSucceed(repo.DeleteCompany(first.ID));
  EXPECT_EQ(company().ID, 2);
}

// The suite names are aliases of one fixture, but GoogleTest instantiates parameterized tests by
// the suite name used in TEST_P, so a new alias needs a line of its own here.
INSTANTIATE_STORE_TEST_SUITE_P(StoreCompanyTest);
INSTANTIATE_STORE_TEST_SUITE_P(StoreAssignmentTest);
INSTANTIATE_STORE_TEST_SUITE_P(StoreIdentifierTest);

using MemoryResetTest = StoreTest;

TEST_P(MemoryResetTest, ResetEmptiesEveryListAndRestartsEveryKindAtOne) {
  // Reset is not part of Repository, so the store is asked for the Resetter interface at run time.
  // The assertion ends the test before a null pointer could be used.
  auto* resetter = dynamic_cast<Resetter*>(&repo);
  ASSERT_NE(resetter, nullptr);
  mustSucceed(repo.Migrate());

  // The second round is what proves the restart: company() and company("Second") take 1 and 2 in
  // the first, so without it the next company would get 3.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    Company c = company();
    Assignment a = assignment(c.ID);
    Task t = task(a.ID);
    WorkSession s = openSession(t);
    Invoice inv = must(repo.InsertInvoice(Invoice{.AssignmentID = a.ID, .InvoiceNumber = "2025-03-05_1"}));
    EXPECT_EQ(c.ID, 1);
    EXPECT_EQ(a.ID, 1);
    EXPECT_EQ(t.ID, 1);
    EXPECT_EQ(t.Number, 1);
    EXPECT_EQ(s.ID, 1);
    EXPECT_EQ(inv.ID, 1);
    company("Second");

    // The session is still running at this point; Reset has to drop it too, which the failing
    // StopWorkSession below confirms.
    resetter->Reset();
    EXPECT_TRUE(must(repo.AllCompanies()).empty());
    EXPECT_TRUE(must(repo.AllActiveAssignments()).empty());
    EXPECT_TRUE(must(repo.AssignmentsByCompany(c.ID)).empty());
    EXPECT_TRUE(must(repo.TasksByAssignment(a.ID)).empty());
    EXPECT_TRUE(must(repo.WorkSessionsByAssignment(a.ID, 0)).empty());
    EXPECT_EQ(repo.GetTaskByID(t.ID).error(), ErrNotFound);
    EXPECT_EQ(repo.StopWorkSession(s.ID), ErrUpdateFailed);
    // The same number was taken before the reset, so getting it again shows that the invoices are
    // gone as well.
    EXPECT_EQ(must(repo.NextInvoiceNumber(march5())), "2025-03-05_1");
  }
}

INSTANTIATE_MEMORY_TEST_SUITE_P(MemoryResetTest);

}  // namespace
}  // namespace brindlow::repository
