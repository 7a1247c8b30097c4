// Invoice numbering and recording.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "store_fixture.h"

namespace brindlow::repository {
namespace {

// Checks how a store proposes the next invoice number for a day and how it records invoices under
// that number. Tests go through repo: NextInvoiceNumber reads what has been recorded, and record()
// adds a small invoice to the assignment build. A proposal depends on the local day, so SetUp
// fixes the time zone first. The last test runs the same fixture under a second suite name, since
// it needs a store that can be reset.
class StoreInvoiceTest : public StoreTest {
 protected:
  void SetUp() override {
    // The zone belongs to the whole process, and tzset makes the C library take up the new value.
    // The date tests below expect Copenhagen days.
    setenv("TZ", "Europe/Copenhagen", 1);
    tzset();
  }
  Assignment build = assignment(company().ID, "Build");

  Result<Invoice> record(const std::string& number, int64_t assignmentID = 0) {
    // An assignmentID of 0 stands for build, read at the time of the call, so a test that replaces
    // build records under the new one.
    return repo.InsertInvoice(Invoice{.AssignmentID = assignmentID ? assignmentID : build.ID,
                                      .InvoiceNumber = number,
                                      .TotalAmount = 100});
  }
};

// The expected numbers follow one rule: count the day's numbers, add one, then step up while that
// number is taken. With _1 and _3 recorded the count gives 3, which is taken, so 4 is proposed.
TEST_P(StoreInvoiceTest, ProposalCountsTheDaysNumbersAndStepsPastTakenOnes) {
  struct Case {
    const char* name;
    std::vector<std::string> recorded;
    const char* proposal;
  };
  const Case kCases[] = {
      {"none recorded", {}, "2025-03-05_1"},
      {"two of the day among other days",
       {"2025-03-04_1", "2025-03-05_1", "2025-03-06_7", "2025-03-05_2", "2024-03-05_1"},
       "2025-03-05_3"},
      // Typed by hand: counting alone would propose the taken _2.
      {"only the second recorded", {"2025-03-05_2"}, "2025-03-05_3"},
      {"count plus one taken, the next free", {"2025-03-05_2", "2025-03-05_3"}, "2025-03-05_4"},
      {"a gap below is not filled", {"2025-03-05_1", "2025-03-05_3"}, "2025-03-05_4"},
      {"any suffix counts", {"2025-03-05_draft"}, "2025-03-05_2"},
      {"no underscore does not count", {"2025-03-05-1", "2025-03-05"}, "2025-03-05_1"},
      {"leading zeros make other numbers", {"2025-03-05_1", "2025-03-05_01"}, "2025-03-05_3"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // A new store for each case, because numbers left by an earlier case would be counted too.
    StoreUnderTest fresh(kind(), clock);
    Repository& store = fresh.repo();
    const int64_t companyID = must(store.InsertCompany(Company{.Name = "Acme"})).ID;
    const int64_t assignmentID = must(store.InsertAssignment(Assignment{.CompanyID = companyID})).ID;
    const auto recordIn = [&](const std::string& number) {
      return store.InsertInvoice(
          Invoice{.AssignmentID = assignmentID, .InvoiceNumber = number, .TotalAmount = 100});
    };
    for (const std::string& n : c.recorded) must(recordIn(n));
    const std::string proposal = must(store.NextInvoiceNumber(march5()));
    EXPECT_EQ(proposal, c.proposal);
    // The proposal is not reserved, and it can be recorded.
    EXPECT_EQ(must(store.NextInvoiceNumber(march5())), proposal);
    EXPECT_TRUE(recordIn(proposal).ok());
  }
}

TEST_P(StoreInvoiceTest, DatePartIsTheLocalDay) {
  // 23:30 UTC on 5 March is half past midnight on 6 March in Copenhagen.
  const Time lateUtc(Time::WallClock::from_time_t(1'741'217'400));
  EXPECT_EQ(must(repo.NextInvoiceNumber(lateUtc)), "2025-03-06_1");
  EXPECT_EQ(must(repo.NextInvoiceNumber(fromLocal(2025, 12, 31, 23, 59, 59))), "2025-12-31_1");
  // Midnight in Copenhagen is still 23:00 UTC on 31 December, so a date taken in UTC would give
  // the wrong day and year here.
  EXPECT_EQ(must(repo.NextInvoiceNumber(fromLocal(2026, 1, 1, 0, 0, 0))), "2026-01-01_1");
}

TEST_P(StoreInvoiceTest, InsertStoresTheCallersFieldsAndStampsNow) {
  clock.advance(3h);
  // The ID and GeneratedAt given here must not be kept: the store assigns 1 and stamps its own
  // clock's time.
  Invoice stored = must(repo.InsertInvoice(Invoice{.ID = 8,
                                                   .AssignmentID = build.ID,
                                                   .InvoiceNumber = "2025-03-05_1",
                                                   .TotalAmount = 1234.5,
                                                   .GeneratedAt = wallTime(-24h)}));
  EXPECT_EQ(stored.ID, 1);
  EXPECT_EQ(stored.AssignmentID, build.ID);
  EXPECT_EQ(stored.InvoiceNumber, "2025-03-05_1");
  EXPECT_EQ(stored.TotalAmount, 1234.5);
  EXPECT_EQ(stored.GeneratedAt.nanosSince(clock.now()), 0);
}

TEST_P(StoreInvoiceTest, DuplicateNumberFailsWithItsOwnErrorAndTakesNoIdentifier) {
  Assignment other = assignment(build.CompanyID, "Other");
  must(record("2025-03-05_1"));
  // An empty number is held to the same uniqueness as others, and a number taken under one
  // assignment is taken for another.
  must(record("", other.ID));
  for (const char* number : {"2025-03-05_1", ""}) {
    SCOPED_TRACE(number);
    Result<Invoice> dup = record(number, other.ID);
    EXPECT_EQ(dup.error().text(), "invoice number already exists");
    for (const Error& named : {ErrNotFound, ErrUpdateFailed, ErrDeleteFailed, ErrHasChildren}) {
      EXPECT_NE(dup.error(), named);
    }
  }
  // The two recorded invoices used 1 and 2, and the two refusals used nothing. Numbers compare as
  // text, so _01 is not _1.
  EXPECT_EQ(must(record("2025-03-05_01")).ID, 3);
}

TEST_P(StoreInvoiceTest, MissingAssignmentIsCheckedBeforeTheNumber) {
  must(record("2025-03-05_1"));
  // One number is taken and one is free. Checking the number first would answer the taken one with
  // the duplicate error.
  for (const char* number : {"2025-03-05_1", "2025-03-05_2"}) {
    SCOPED_TRACE(number);
    EXPECT_EQ(record(number, build.ID + 1).error(), ErrNotFound);
  }
  EXPECT_EQ(must(repo.NextInvoiceNumber(march5())), "2025-03-05_2");
}

INSTANTIATE_STORE_TEST_SUITE_P(StoreInvoiceTest);

using MemoryInvoiceResetTest = StoreInvoiceTest;

TEST_P(MemoryInvoiceResetTest, ResetStartsTheDayAgainAtOne) {
  must(record("2025-03-05_1"));
  must(record("2025-03-05_2"));
  under.resetter()->Reset();
  EXPECT_EQ(must(repo.NextInvoiceNumber(march5())), "2025-03-05_1");
  // Reset dropped the old assignment, and record() needs one that exists.
  build = assignment(company().ID);
  EXPECT_EQ(must(record("2025-03-05_1")).ID, 1);
}

INSTANTIATE_MEMORY_TEST_SUITE_P(MemoryInvoiceResetTest);

}  // namespace
}  // namespace brindlow::repository
