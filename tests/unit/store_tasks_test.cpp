// Tasks: numbering, renames, deletes and their totals.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "store_fixture.h"

namespace brindlow::repository {
namespace {

class StoreTaskTest : public StoreTest {
 protected:
  Assignment build = assignment(company().ID, "Build");

  // The numbers are kept in the order the store lists the tasks, so comparing them checks the
  // order of the list as well.
  std::vector<int64_t> numbers(int64_t assignmentID) {
    std::vector<int64_t> out;
    for (const Task& t : must(repo.TasksByAssignment(assignmentID))) out.push_back(t.Number);
    return out;
  }
};

TEST_P(StoreTaskTest, InsertNumbersFromOnePerAssignmentAndIgnoresStoreFields) {
  Assignment other = assignment(build.CompanyID, "Other");
  // ID, number and total are set to values the store must ignore: it assigns 1 to both ID and
  // number and starts the total at 0.
  Task first = must(repo.InsertTask(
      Task{.ID = 50, .AssignmentID = build.ID, .Number = 7, .Name = "Design", .TotalMinutes = 99}));
  EXPECT_EQ(first.ID, 1);
  EXPECT_EQ(first.AssignmentID, build.ID);
  EXPECT_EQ(first.Number, 1);
  EXPECT_EQ(first.Name, "Design");
  EXPECT_EQ(first.TotalMinutes, 0);
  EXPECT_EQ(task(build.ID).Number, 2);
  EXPECT_EQ(task(other.ID).Number, 1);
  // An insert accepts an empty name, although a rename to one is refused.
  EXPECT_EQ(task(build.ID, "").Number, 3);
  // Numbers restart with each assignment but IDs run across all of them, so the fourth task made
  // here has ID 4 and number 3.
  EXPECT_EQ(must(repo.GetTaskByID(4)).Name, "");
  EXPECT_EQ(numbers(build.ID), (std::vector<int64_t>{1, 2, 3}));
}

TEST_P(StoreTaskTest, InsertUnderMissingAssignmentFailsAndTakesNoIdentifier) {
  Result<Task> failed = repo.InsertTask(Task{.AssignmentID = build.ID + 1, .Name = "X"});
  EXPECT_EQ(failed.error(), ErrNotFound);
  EXPECT_TRUE(must(repo.TasksByAssignment(build.ID + 1)).empty());
  // The next insert gets ID 1, so the failed one used up none.
  EXPECT_EQ(task(build.ID).ID, 1);
}

TEST_P(StoreTaskTest, NumbersAfterDeletesFollowTheHighestRemaining) {
  struct Case {
    const char* name;
    std::vector<int64_t> deleted;  // numbers of tasks 1..3 to delete
    int64_t next;
    std::vector<int64_t> listed;  // numbers after adding one
  };
  // The next number is the highest one left plus one, or 1 when none is left. With 3 deleted, 2 is
  // the highest and 3 is given again; with 1 or 2 deleted, 3 remains and the next is 4.
  const Case kCases[] = {
      {"highest deleted: its number comes back", {3}, 3, {1, 2, 3}},
      {"lowest deleted: numbers go on", {1}, 4, {2, 3, 4}},
      {"middle deleted", {2}, 4, {1, 3, 4}},
      {"all deleted: start again", {1, 2, 3}, 1, {1}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Each case gets an assignment of its own, so its tasks are numbered 1 to 3 again and number n
    // sits at index n - 1.
    Assignment a = assignment(build.CompanyID, c.name);
    std::vector<Task> made;
    for (int i = 0; i < 3; ++i) made.push_back(task(a.ID));
    for (int64_t n : c.deleted) mustSucceed(repo.DeleteTask(made.at(n - 1).ID));
    EXPECT_EQ(task(a.ID).Number, c.next);
    EXPECT_EQ(numbers(a.ID), c.listed);
  }
}

TEST_P(StoreTaskTest, ListsAndLookupsCarryTotalsOfClosedSessionsOnly) {
  Task design = task(build.ID, "Design");
  Task code = task(build.ID, "Code");
  // 90 seconds and 30 minutes make 1.5 + 30 = 31.5 minutes, which the list, the lookup and both
  // totals must agree on.
  manualSession(design, wallTime(0s), wallTime(90s));
  manualSession(design, wallTime(0s), wallTime(30min));
  openSession(code);

  std::vector<Task> listed = must(repo.TasksByAssignment(build.ID));
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0].Name, "Design");
  EXPECT_EQ(listed[0].TotalMinutes, 31.5);
  EXPECT_EQ(listed[1].Name, "Code");
  EXPECT_EQ(listed[1].TotalMinutes, 0);
  EXPECT_EQ(must(repo.GetTaskByID(design.ID)).TotalMinutes, 31.5);
  EXPECT_EQ(must(repo.TotalMinutesForTask(design.ID)), 31.5);
  EXPECT_EQ(must(repo.TotalMinutesForTask(code.ID)), 0);
  EXPECT_EQ(must(repo.TotalHoursForAssignment(build.ID)), 31.5 / 60);
}

TEST_P(StoreTaskTest, MissingTaskFailsEachOperationWithItsError) {
  task(build.ID);
  // The only task has ID 1, so both IDs are missing. Reads report ErrNotFound, while a rename and
  // a delete each have their own error.
  for (int64_t id : {0, 2}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(repo.GetTaskByID(id).error(), ErrNotFound);
    Result<double> total = repo.TotalMinutesForTask(id);
    EXPECT_EQ(total.error(), ErrNotFound);
    EXPECT_EQ(repo.UpdateTask(id, "X"), ErrUpdateFailed);
    EXPECT_EQ(repo.DeleteTask(id), ErrDeleteFailed);
  }
}

TEST_P(StoreTaskTest, RenameRewritesTheDescriptionOfItsSessionsOnly) {
  // This task only takes number 1, so that the renamed one has number 2 and a wrong number in a
  // rewritten description would show.
  task(build.ID, "Plan");
  Task second = task(build.ID, "Sketch");
  Task third = task(build.ID, "Code");
  manualSession(second, wallTime(0s), wallTime(60s));
  // One session is closed and one is open, as the rename has to reach both kinds.
  openSession(second);
  WorkSession other = manualSession(third, wallTime(0s), wallTime(60s));

  mustSucceed(repo.UpdateTask(second.ID, "Design"));
  Task renamed = must(repo.GetTaskByID(second.ID));
  EXPECT_EQ(renamed.Name, "Design");
  EXPECT_EQ(renamed.Number, 2);
  EXPECT_EQ(renamed.AssignmentID, build.ID);
  for (const WorkSession& s : must(repo.WorkSessionsByAssignment(build.ID, 0))) {
    SCOPED_TRACE(s.ID);
    // The stored description is the task's number, a dash and its name, so a rename changes the
    // text but keeps the number.
    EXPECT_EQ(s.TaskDescription, s.ID == other.ID ? "3 - Code" : "2 - Design");
  }
}

TEST_P(StoreTaskTest, RenameRefusesAnEmptyNameAndAcceptsBlanks) {
  Task t = task(build.ID, "Design");
  openSession(t);
  EXPECT_EQ(repo.UpdateTask(t.ID, ""), ErrUpdateFailed);
  EXPECT_EQ(must(repo.GetTaskByID(t.ID)).Name, "Design");
  EXPECT_EQ(must(repo.WorkSessionsByAssignment(build.ID, 0)).at(0).TaskDescription, "1 - Design");

  // Only the empty string is refused. Blanks are stored untrimmed, so the description ends in the
  // separator's space and two more.
  mustSucceed(repo.UpdateTask(t.ID, "  "));
  EXPECT_EQ(must(repo.GetTaskByID(t.ID)).Name, "  ");
  EXPECT_EQ(must(repo.WorkSessionsByAssignment(build.ID, 0)).at(0).TaskDescription, "1 -   ");
}

TEST_P(StoreTaskTest, DeleteRefusesWhileAnySessionNamesItAndChangesNothing) {
  Task t = task(build.ID);
  // An open session with no minutes is enough to block the delete.
  WorkSession open = openSession(t);
  Error err = repo.DeleteTask(t.ID);
  EXPECT_EQ(err, ErrHasChildren);
  EXPECT_EQ(err.text(), "cannot delete: has dependent records that must be removed first");
  EXPECT_TRUE(repo.GetTaskByID(t.ID).ok());
  // Getting 2 here shows that the refused delete left task 1 in place, since number 1 would
  // otherwise be given again.
  EXPECT_EQ(task(build.ID).Number, 2);

  mustSucceed(repo.DeleteWorkSession(open.ID));
  mustSucceed(repo.DeleteTask(t.ID));
  EXPECT_EQ(repo.GetTaskByID(t.ID).error(), ErrNotFound);
  // The remaining task keeps number 2: a delete does not renumber the others.
  EXPECT_EQ(numbers(build.ID), (std::vector<int64_t>{2}));
}

INSTANTIATE_STORE_TEST_SUITE_P(StoreTaskTest);

}  // namespace
}  // namespace brindlow::repository
