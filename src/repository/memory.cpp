/*
 * Keeps companies, assignments, tasks, sessions, invoices and settings in memory. Records live in
 * hash maps by ID; the indexes beside them hold pointers into those maps, sorted lists, cached
 * sums of closed minutes and counts of billed sessions. A write takes the exclusive lock, raises
 * the generation and brings records and indexes into step before it lets go; a read takes the
 * shared lock and returns copies. Helpers whose names end in Locked take no lock themselves and
 * rely on the caller's. Any change to a session has to pass through the list, unlist and recount
 * helpers, or the indexes go stale.
 */
#include "repository/memory.h"

#include <fmt/format.h>

#include <algorithm>
#include <iterator>
#include <limits>
#include <chrono>
#include <mutex>
#include <set>
#include <tuple>

#include "repository/case_fold.h"
#include "repository/duration.h"

namespace brindlow::repository {
namespace {

// The exclusive lock of a write: counts the change before it is made, so a
// reader that sees the new count also sees the new state.
class ExclusiveLock {
 public:
  // lock_ is initialised before the body runs, so the count rises only once the lock is held. It
  // rises for a write that is then refused too, which costs a cache a needless refresh but never
  // hides a change.
  ExclusiveLock(WriterFirstMutex& mu, std::atomic<uint64_t>& generation) : lock_(mu) {
    generation.fetch_add(1, std::memory_order_acq_rel);
  }

 private:
  std::unique_lock<WriterFirstMutex> lock_;
};
using SharedLock = std::shared_lock<WriterFirstMutex>;

// Adds up the finished sessions of a list of pointers; an open one has no duration yet and is
// skipped.
template <class Sessions>
double sumClosedMinutes(const Sessions& sessions) {
  double minutes = 0;
  for (const WorkSession* s : sessions) {
    if (s->EndTime) minutes += s->DurationMinutes;
  }
  return minutes;
}

int64_t wallNanos(const Time& t) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(t.wall().time_since_epoch()).count();
}

// Wall minus steady reading; only for a time that has a steady reading.
__int128 steadyOffset(const Time& t) {
  // The widening to 128 bits comes before the subtraction, so the difference of two 64-bit
  // readings cannot overflow.
  return static_cast<__int128>(wallNanos(t)) - t.steady()->time_since_epoch().count();
}

// The `keep` latest entries of `all`, latest first. Times order on their
// steady readings when both have one and on the wall clock otherwise, so
// after a wall-clock step the order of a mixed list can go round in a circle;
// the heap-based partial sort then still hands out every entry once, and with
// a limit it only keeps a heap of `keep` entries instead of sorting them all.
template <class Ptr, class Later>
std::vector<Ptr> latestFirst(const std::vector<Ptr>& all, size_t keep, Later later) {
  // The destination's size is what limits partial_sort_copy: it fills exactly this many places
  // with the latest entries, in order.
  std::vector<Ptr> latest(std::min(keep, all.size()));
  std::partial_sort_copy(all.begin(), all.end(), latest.begin(), latest.end(), later);
  return latest;
}

// Sorts a list that is in order or nearly so in one pass. It only ever
// moves an entry past one that `later` puts behind it, so it ends and keeps
// every entry even when the order goes round in a circle.
template <class Ptr, class Later>
void insertionSort(std::vector<Ptr>& list, Later later) {
  // Everything before position i is already in order. The entry moves left while it is later than
  // its neighbour and stops at the first that it is not later than, so equal starts keep their
  // relative order. For a list that is already in order this is one comparison per entry.
  for (size_t i = 1; i < list.size(); ++i) {
    Ptr entry = list[i];
    size_t at = i;
    for (; at > 0 && later(entry, list[at - 1]); --at) list[at] = list[at - 1];
    list[at] = entry;
  }
}

// A spread of wall-minus-steady offsets at least this wide means the wall
// clock was set between two timed starts; below it, it is the moment between
// reading the two clocks.
constexpr __int128 kWallStep = 1'000'000;  // 1 ms in nanoseconds

// How far ahead a walk over an assignment's sessions asks for their memory,
// and the asking: every cache line of the record.
constexpr size_t kPrefetchAhead = 24;
void prefetchSession(const WorkSession* s) {
  const char* first = reinterpret_cast<const char*>(s);
  for (size_t at = 0; at < sizeof(WorkSession); at += 64) __builtin_prefetch(first + at);
}

template <class Container>
void replaceWithEmpty(Container& c) {
  // Swapping with a fresh container hands back the memory as well; clear() may keep the buckets or
  // the capacity.
  Container().swap(c);
}

}  // namespace

MemoryRepository::MemoryRepository(const Clock& clock) : clock_(clock) {}

// Orders by wall-clock start and then by ID. Unlike the comparison on steady readings this is a
// strict total order, which the binary searches over byStart depend on. No two sessions are equal
// under it, because IDs differ.
bool MemoryRepository::StartsEarlier::operator()(const WorkSession* a, const WorkSession* b) const {
  const int64_t wallA = wallNanos(a->StartTime);
  const int64_t wallB = wallNanos(b->StartTime);
  if (wallA != wallB) return wallA < wallB;
  return a->ID < b->ID;
}

std::unique_ptr<MemoryRepository> NewMemoryRepository(const Clock& clock) {
  return std::make_unique<MemoryRepository>(clock);
}

// Forgets all records and settings and starts the IDs at 1 again. The generation is not set back
// but raised like for any other write, so views cached before the reset are seen to be stale.
void MemoryRepository::Reset() {
  ExclusiveLock lock(mu_, generation_);
  nextCompanyID_ = 1;
  nextAssignmentID_ = 1;
  nextTaskID_ = 1;
  nextSessionID_ = 1;
  nextInvoiceID_ = 1;
  replaceWithEmpty(companies_);
  companyCount_.store(0, std::memory_order_relaxed);
  replaceWithEmpty(companiesByName_);
  replaceWithEmpty(assignments_);
  replaceWithEmpty(tasks_);
  replaceWithEmpty(sessions_);
  replaceWithEmpty(invoices_);
  replaceWithEmpty(tasksByAssignment_);
  replaceWithEmpty(sessionsByAssignment_);
  replaceWithEmpty(sessionsByTask_);
  replaceWithEmpty(openSessionIDs_);
  replaceWithEmpty(invoiceNumbers_);
  replaceWithEmpty(sessionsByInvoice_);
  replaceWithEmpty(savedSettings_);
}

Error MemoryRepository::Migrate() { return Error(); }

// ---- companies ----

Result<Company> MemoryRepository::InsertCompany(Company c) {
  // The key is made before the lock is taken, to keep the folding out of the time that others
  // wait, and before c is moved from.
  std::string nameKey = foldCase(c.Name);
  ExclusiveLock lock(mu_, generation_);
  c.ID = nextCompanyID_++;
  c.CreatedAt = clock_.now();
  // The name index keeps a pointer to the stored record. That is sound because an unordered_map
  // never moves its elements when it grows; only erasing the record ends the pointer's life.
  const Company& stored = companies_.emplace(c.ID, std::move(c)).first->second;
  // The ID in the key lets companies with the same folded name stand side by side, and lets one of
  // them be erased without touching the other.
  companiesByName_.emplace(std::make_pair(std::move(nameKey), stored.ID), &stored);
  companyCount_.store(companies_.size(), std::memory_order_relaxed);
  return stored;
}

Result<std::vector<Company>> MemoryRepository::AllCompanies() {
  // The list's room is taken before the lock: a block this size can set
  // the allocator tidying its free lists, which under the lock made every
  // writer and, behind it, every reader wait.
  std::vector<Company> list;
  // The count may be out of date by the time the lock is held, so it is only a hint.
  list.reserve(companyCount_.load(std::memory_order_relaxed));
  SharedLock lock(mu_);
  // Does nothing when the hint was large enough; it grows the list only if companies were added in
  // between.
  list.reserve(companiesByName_.size());
  for (const auto& [key, c] : companiesByName_) list.push_back(*c);
  return list;
}

Result<Company> MemoryRepository::GetCompanyByID(int64_t id) {
  SharedLock lock(mu_);
  auto it = companies_.find(id);
  if (it == companies_.end()) return ErrNotFound;
  return it->second;
}

// Replaces the editable fields; ID and CreatedAt stay as stored. The new name is also copied into
// the company's assignments, which carry it for display and sorting.
Error MemoryRepository::UpdateCompany(int64_t id, Company c) {
  std::string nameKey = foldCase(c.Name);
  ExclusiveLock lock(mu_, generation_);
  auto it = companies_.find(id);
  if (it == companies_.end()) return ErrUpdateFailed;
  Company& stored = it->second;
  // The old key is built from the stored name, so this has to happen before that name is
  // overwritten; afterwards the old entry could no longer be found.
  companiesByName_.erase(std::make_pair(foldCase(stored.Name), id));
  companiesByName_.emplace(std::make_pair(std::move(nameKey), id), &stored);
  stored.Name = std::move(c.Name);
  stored.Address = std::move(c.Address);
  stored.ContactEmail = std::move(c.ContactEmail);
  stored.ContactPhone = std::move(c.ContactPhone);
  stored.HourlyRate = c.HourlyRate;
  for (auto& [assignmentID, a] : assignments_) {
    if (a.CompanyID == id) a.CompanyName = stored.Name;
  }
  return Error();
}

Error MemoryRepository::DeleteCompany(int64_t id) {
  ExclusiveLock lock(mu_, generation_);
  // A company with assignments is kept, whatever their status. An unknown ID owns none and so
  // falls through to ErrDeleteFailed below.
  for (const auto& [assignmentID, a] : assignments_) {
    if (a.CompanyID == id) return ErrHasChildren;
  }
  auto it = companies_.find(id);
  if (it == companies_.end()) return ErrDeleteFailed;
  companiesByName_.erase(std::make_pair(foldCase(it->second.Name), id));
  companies_.erase(it);
  companyCount_.store(companies_.size(), std::memory_order_relaxed);
  return Error();
}

// ---- assignments ----

Result<Assignment> MemoryRepository::InsertAssignment(Assignment a) {
  // The company must exist, and its name is copied in from the store, whatever the caller put
  // there. An empty status becomes "active".
  ExclusiveLock lock(mu_, generation_);
  auto company = companies_.find(a.CompanyID);
  if (company == companies_.end()) return ErrNotFound;
  a.ID = nextAssignmentID_++;
  a.CompanyName = company->second.Name;
  if (a.Status.empty()) a.Status = "active";
  a.CreatedAt = clock_.now();
  const Assignment& stored = assignments_.emplace(a.ID, std::move(a)).first->second;
  return stored;
}

Result<std::vector<Assignment>> MemoryRepository::AssignmentsByCompany(int64_t companyID) {
  SharedLock lock(mu_);
  std::vector<const Assignment*> owned;
  for (const auto& [id, a] : assignments_) {
    if (a.CompanyID == companyID) owned.push_back(&a);
  }
  // The full size is passed as the limit, so this orders all of them, newest first.
  const auto latest = latestFirst(owned, owned.size(), [](const Assignment* x, const Assignment* y) {
    return x->CreatedAt.after(y->CreatedAt);
  });
  std::vector<Assignment> list;
  list.reserve(latest.size());
  for (const Assignment* a : latest) list.push_back(*a);
  return list;
}

Result<std::vector<Assignment>> MemoryRepository::AllActiveAssignments() {
  SharedLock lock(mu_);
  // The folded names are computed once per assignment and kept beside it; folding inside the
  // comparison would repeat the work for each comparison of the sort.
  struct Keyed {
    std::string companyName;
    std::string name;
    const Assignment* assignment;
  };
  std::vector<Keyed> keyed;
  for (const auto& [id, a] : assignments_) {
    if (a.Status == "active") keyed.push_back({foldCase(a.CompanyName), foldCase(a.Name), &a});
  }
  // Company first, then assignment name. Assignments equal in both come in no fixed order.
  std::sort(keyed.begin(), keyed.end(), [](const Keyed& x, const Keyed& y) {
    return std::tie(x.companyName, x.name) < std::tie(y.companyName, y.name);
  });
  std::vector<Assignment> list;
  list.reserve(keyed.size());
  for (const Keyed& k : keyed) list.push_back(*k.assignment);
  return list;
}

Result<Assignment> MemoryRepository::GetAssignmentByID(int64_t id) {
  SharedLock lock(mu_);
  auto it = assignments_.find(id);
  if (it == assignments_.end()) return ErrNotFound;
  return it->second;
}

// The owning company cannot be changed here: CompanyID in the argument is ignored. An empty status
// means "leave it as it is".
Error MemoryRepository::UpdateAssignment(int64_t id, Assignment a) {
  ExclusiveLock lock(mu_, generation_);
  auto it = assignments_.find(id);
  if (it == assignments_.end()) return ErrUpdateFailed;
  Assignment& stored = it->second;
  stored.Name = std::move(a.Name);
  stored.Description = std::move(a.Description);
  stored.HourlyRate = a.HourlyRate;
  if (!a.Status.empty()) stored.Status = std::move(a.Status);
  return Error();
}

// Refuses while any time on the assignment or on its tasks is invoiced, then while it still has
// tasks. What can remain are sessions listed here under other assignments' tasks, and these are
// deleted with it. All checks come before the first change, so a refusal leaves the store
// untouched.
Error MemoryRepository::DeleteAssignment(int64_t id) {
  ExclusiveLock lock(mu_, generation_);
  // Invoiced time is named before the tasks are: it is what keeps the
  // assignment, once its tasks could go.
  if (auto listed = sessionsByAssignment_.find(id); listed != sessionsByAssignment_.end()) {
    for (const WorkSession* s : listed->second.byStart) {
      if (Error err = lockedLocked(*s, "Time of this assignment")) return err;
    }
  }
  if (auto owned = tasksByAssignment_.find(id); owned != tasksByAssignment_.end()) {
    // The tasks' sessions are looked at too, because a session can name a task of this assignment
    // while it is listed under another one.
    for (const auto& [number, task] : owned->second) {
      auto sessions = sessionsByTask_.find(task->ID);
      if (sessions == sessionsByTask_.end()) continue;
      for (const WorkSession* s : sessions->second.sessions) {
        if (Error err = lockedLocked(*s, "Time of this assignment")) return err;
      }
    }
  }
  // The presence of the entry is enough of a test, because DeleteTask removes it together with the
  // last task.
  if (tasksByAssignment_.contains(id)) return ErrHasChildren;
  auto it = assignments_.find(id);
  if (it == assignments_.end()) return ErrDeleteFailed;
  // Sessions listed here may name tasks of other assignments (after an
  // update moved them); they go with the assignment, and leave those tasks'
  // totals.
  if (auto listed = sessionsByAssignment_.find(id); listed != sessionsByAssignment_.end()) {
    // Collects the tasks that lose closed time. Each is summed again once after the loop, not once
    // per session.
    std::set<int64_t> recount;
    for (WorkSession* s : listed->second.byStart) {
      unlistFromTaskLocked(s);
      openSessionIDs_.erase(s->ID);
      if (s->EndTime) recount.insert(s->TaskID);
      // A copy of the ID, so that the key handed to erase does not live inside the record being
      // destroyed.
      const int64_t sessionID = s->ID;
      // Frees the record, so its pointer in byStart dangles from here on. The loop does not look
      // at it again, and the whole list is dropped right after.
      sessions_.erase(sessionID);
    }
    sessionsByAssignment_.erase(listed);
    // A task that lost its last session has no entry left by now; the recount then finds nothing
    // to do.
    for (int64_t taskID : recount) recountTaskLocked(taskID);
  }
  assignments_.erase(it);
  return Error();
}

// ---- tasks ----

double MemoryRepository::totalMinutesForTaskLocked(int64_t taskID) const {
  auto listed = sessionsByTask_.find(taskID);
  // No entry means no sessions, and so a total of zero.
  return listed == sessionsByTask_.end() ? 0.0 : listed->second.closedMinutes;
}

// TotalMinutes in the stored task is not kept up to date; the real value is filled into the copy
// from the index.
Task MemoryRepository::taskWithTotalLocked(const Task& task) const {
  Task copy = task;
  copy.TotalMinutes = totalMinutesForTaskLocked(task.ID);
  return copy;
}

Result<Task> MemoryRepository::InsertTask(Task t) {
  ExclusiveLock lock(mu_, generation_);
  if (!assignments_.contains(t.AssignmentID)) return ErrNotFound;
  // Creates the entry when this is the first task. The assignment was checked above, so no entry
  // arises for an unknown one, and the task added below keeps the entry from staying empty.
  auto& byNumber = tasksByAssignment_[t.AssignmentID];
  Task stored{.ID = nextTaskID_++,
              .AssignmentID = t.AssignmentID,
              .Number = byNumber.empty() ? 1 : byNumber.rbegin()->first + 1,
              .Name = std::move(t.Name),
              .TotalMinutes = 0};
  Task& task = tasks_.emplace(stored.ID, std::move(stored)).first->second;
  byNumber.emplace(task.Number, &task);
  return taskWithTotalLocked(task);
}

Result<std::vector<Task>> MemoryRepository::TasksByAssignment(int64_t assignmentID) {
  SharedLock lock(mu_);
  std::vector<Task> list;
  auto owned = tasksByAssignment_.find(assignmentID);
  if (owned == tasksByAssignment_.end()) return list;
  list.reserve(owned->second.size());
  for (const auto& [number, task] : owned->second) list.push_back(taskWithTotalLocked(*task));
  return list;
}

Result<Task> MemoryRepository::GetTaskByID(int64_t id) {
  SharedLock lock(mu_);
  auto it = tasks_.find(id);
  if (it == tasks_.end()) return ErrNotFound;
  return taskWithTotalLocked(it->second);
}

Error MemoryRepository::UpdateTask(int64_t id, std::string name) {
  ExclusiveLock lock(mu_, generation_);
  auto it = tasks_.find(id);
  // An empty name is refused with the same error as an unknown task.
  if (it == tasks_.end() || name.empty()) return ErrUpdateFailed;
  Task& task = it->second;
  task.Name = std::move(name);
  if (auto listed = sessionsByTask_.find(id); listed != sessionsByTask_.end()) {
    // Sessions carry a copy of the task's label, such as "2 - Design" for number 2, so a rename
    // has to be written into each of them.
    const std::string description = fmt::format("{} - {}", task.Number, task.Name);
    for (WorkSession* s : listed->second.sessions) s->TaskDescription = description;
  }
  return Error();
}

Error MemoryRepository::DeleteTask(int64_t id) {
  ExclusiveLock lock(mu_, generation_);
  // An entry exists only while some session names the task, so finding one means refusing. The
  // loop only picks the more telling error: an invoiced session is reported before the general
  // ErrHasChildren.
  if (auto listed = sessionsByTask_.find(id); listed != sessionsByTask_.end()) {
    for (const WorkSession* s : listed->second.sessions) {
      if (Error err = lockedLocked(*s, "Time of this task")) return err;
    }
    return ErrHasChildren;
  }
  auto it = tasks_.find(id);
  if (it == tasks_.end()) return ErrDeleteFailed;
  auto owned = tasksByAssignment_.find(it->second.AssignmentID);
  owned->second.erase(it->second.Number);
  // An empty entry must not stay behind, or DeleteAssignment would take it for remaining tasks.
  if (owned->second.empty()) tasksByAssignment_.erase(owned);
  tasks_.erase(it);
  return Error();
}

Result<double> MemoryRepository::TotalMinutesForTask(int64_t taskID) {
  SharedLock lock(mu_);
  if (!tasks_.contains(taskID)) return ErrNotFound;
  return totalMinutesForTaskLocked(taskID);
}

// ---- work sessions ----

void MemoryRepository::listUnderAssignmentLocked(WorkSession* s) {
  AssignmentSessions& listed = sessionsByAssignment_[s->AssignmentID];
  auto& byStart = listed.byStart;
  byStart.insert(std::upper_bound(byStart.begin(), byStart.end(), s, StartsEarlier()), s);
  // A start without a steady reading has no offset and must not influence the range.
  if (!s->StartTime.hasSteady()) return;
  const __int128 offset = steadyOffset(s->StartTime);
  if (!listed.anySteady) {
    listed.anySteady = true;
    // The first offset sets both ends, so the range starts at width zero and not from a made-up
    // value.
    listed.lowestOffset = listed.highestOffset = offset;
  }
  listed.lowestOffset = std::min(listed.lowestOffset, offset);
  listed.highestOffset = std::max(listed.highestOffset, offset);
}

// Leaves the assignment's entry in place, also when it is empty now: the
// caller lists the session again or removes the entry. The offsets' spread
// stays as it was; a wider one than needed only widens the search.
void MemoryRepository::unlistFromAssignmentLocked(WorkSession* s) {
  auto listed = sessionsByAssignment_.find(s->AssignmentID);
  if (listed == sessionsByAssignment_.end()) return;
  auto& byStart = listed->second.byStart;
  // A binary search by start and ID, so it works only while the session still has the start it was
  // listed with.
  auto at = std::lower_bound(byStart.begin(), byStart.end(), s, StartsEarlier());
  if (at != byStart.end() && *at == s) byStart.erase(at);
}

void MemoryRepository::listUnderTaskLocked(WorkSession* s) {
  // The order of this list has no meaning, which is why removal may fill a gap with the last
  // entry.
  sessionsByTask_[s->TaskID].sessions.push_back(s);
}

// Removes the task's entry once no session names it.
void MemoryRepository::unlistFromTaskLocked(WorkSession* s) {
  auto listed = sessionsByTask_.find(s->TaskID);
  if (listed == sessionsByTask_.end()) return;
  auto& sessions = listed->second.sessions;
  auto at = std::find(sessions.begin(), sessions.end(), s);
  if (at != sessions.end()) {
    *at = sessions.back();
    sessions.pop_back();
  }
  // This drops the cached sum along with the list. While other sessions remain, the sum is left as
  // it was and the caller has to recount.
  if (sessions.empty()) sessionsByTask_.erase(listed);
}

// Adds a finished session to both cached sums; an open one adds nothing. Call it exactly once for
// each session that becomes closed, as there is no guard against counting twice.
void MemoryRepository::addClosedMinutesLocked(const WorkSession& s) {
  if (!s.EndTime) return;
  sessionsByAssignment_[s.AssignmentID].closedMinutes += s.DurationMinutes;
  sessionsByTask_[s.TaskID].closedMinutes += s.DurationMinutes;
}

// Sums the durations afresh instead of subtracting the one that left, so floating-point remainders
// do not build up over many edits. A task without an entry is left alone.
void MemoryRepository::recountTaskLocked(int64_t taskID) {
  if (auto listed = sessionsByTask_.find(taskID); listed != sessionsByTask_.end()) {
    listed->second.closedMinutes = sumClosedMinutes(listed->second.sessions);
  }
}

void MemoryRepository::recountAssignmentLocked(int64_t assignmentID) {
  if (auto listed = sessionsByAssignment_.find(assignmentID); listed != sessionsByAssignment_.end()) {
    listed->second.closedMinutes = sumClosedMinutes(listed->second.byStart);
  }
}

// Gives the session its ID and enters it in all indexes. The ID has to be set first, because both
// the map key and the start order use it.
WorkSession& MemoryRepository::storeSessionLocked(WorkSession s) {
  s.ID = nextSessionID_++;
  WorkSession& stored = sessions_.emplace(s.ID, std::move(s)).first->second;
  listUnderAssignmentLocked(&stored);
  listUnderTaskLocked(&stored);
  // Comes after the two listings, so the entries it adds to already exist.
  addClosedMinutesLocked(stored);
  if (!stored.EndTime) openSessionIDs_.insert(stored.ID);
  return stored;
}

// Returns null when no timer runs. `except` leaves one session out, so that an edit does not find
// the very session it is editing.
const WorkSession* MemoryRepository::earliestOpenLocked(int64_t except) const {
  const WorkSession* earliest = nullptr;
  for (int64_t id : openSessionIDs_) {
    if (id == except) continue;
    const WorkSession* s = &sessions_.at(id);
    if (earliest == nullptr || StartsEarlier()(s, earliest)) earliest = s;
  }
  return earliest;
}

// The session must still be open: addClosedMinutesLocked adds its duration without asking whether
// it was counted before.
void MemoryRepository::closeLocked(WorkSession& s, Time end) {
  s.EndTime = end;
  s.DurationMinutes = durationMinutes(s.StartTime, end);
  addClosedMinutesLocked(s);
  openSessionIDs_.erase(s.ID);
}

// Starts a timer now. The start comes from the store's clock, and an end, a duration or an invoice
// given by the caller is discarded. Any open session, under whichever assignment, makes this fail
// with the label of the earliest one.
Result<WorkSession> MemoryRepository::InsertWorkSession(WorkSession s) {
  ExclusiveLock lock(mu_, generation_);
  if (!assignments_.contains(s.AssignmentID)) return ErrNotFound;
  if (!tasks_.contains(s.TaskID)) return ErrNotFound;
  if (const WorkSession* running = earliestOpenLocked()) return timerRunningError(running->TaskDescription);
  s.StartTime = clock_.now();
  s.EndTime.reset();
  s.DurationMinutes = 0;
  s.InvoiceID = 0;
  return storeSessionLocked(std::move(s));
}

// Records time that is already over, so an end is required. The duration is computed here and not
// taken from the caller. A running timer is no obstacle, since no open session is added.
Result<WorkSession> MemoryRepository::InsertManualWorkSession(WorkSession s) {
  ExclusiveLock lock(mu_, generation_);
  if (!s.EndTime) return ErrUpdateFailed;
  if (!assignments_.contains(s.AssignmentID)) return ErrNotFound;
  if (!tasks_.contains(s.TaskID)) return ErrNotFound;
  s.DurationMinutes = durationMinutes(s.StartTime, *s.EndTime);
  s.InvoiceID = 0;
  return storeSessionLocked(std::move(s));
}

Error MemoryRepository::StopWorkSession(int64_t id) {
  ExclusiveLock lock(mu_, generation_);
  auto it = sessions_.find(id);
  if (it == sessions_.end()) return ErrUpdateFailed;
  WorkSession& s = it->second;
  // A second Stop (a double click, a stale page) must not move a recorded
  // end and so lengthen the billed time.
  if (s.EndTime) return Error();
  closeLocked(s, clock_.now());
  return Error();
}

// Closes an open session at a given end or, without one, at the present time. A session that is
// closed already keeps its end and is reported as AlreadyClosed, even when the given end would be
// refused.
Result<CloseOutcome> MemoryRepository::CloseWorkSession(int64_t id, std::optional<Time> end) {
  ExclusiveLock lock(mu_, generation_);
  auto it = sessions_.find(id);
  if (it == sessions_.end()) return ErrUpdateFailed;
  WorkSession& s = it->second;
  if (s.EndTime) return CloseOutcome::AlreadyClosed;
  // Read once, so that the limit for the given end and the default end are the same instant.
  const Time now = clock_.now();
  if (end) {
    if (end->before(s.StartTime)) return ErrEndBeforeStart;
    if (end->after(now)) return ErrEndInFuture;
  }
  closeLocked(s, end.value_or(now));
  return CloseOutcome::Closed;
}

// Lists the open sessions by start, earliest first. The ID set decides which records are visited,
// so closed sessions are never scanned.
Result<std::vector<WorkSession>> MemoryRepository::OpenWorkSessions() {
  SharedLock lock(mu_);
  std::vector<const WorkSession*> open;
  open.reserve(openSessionIDs_.size());
  for (int64_t id : openSessionIDs_) open.push_back(&sessions_.at(id));
  std::sort(open.begin(), open.end(), StartsEarlier());
  std::vector<WorkSession> list;
  list.reserve(open.size());
  for (const WorkSession* s : open) list.push_back(*s);
  return list;
}

// Changes the task, label, times and note of a session that is not invoiced. The assignment stays
// the same whatever the argument says, so only the session's place in the start order can change
// there. Checks come first; after them nothing can be refused any more.
Error MemoryRepository::UpdateWorkSession(int64_t id, WorkSession s) {
  ExclusiveLock lock(mu_, generation_);
  auto it = sessions_.find(id);
  if (it == sessions_.end()) return ErrUpdateFailed;
  if (Error err = lockedLocked(it->second, "This session")) return err;
  if (!tasks_.contains(s.TaskID)) return ErrNotFound;
  WorkSession& stored = it->second;
  // Taking the end away starts the timer again, which is allowed only while no other session is
  // open. A session that was open already passes without this check.
  if (stored.EndTime && !s.EndTime) {
    if (const WorkSession* running = earliestOpenLocked(id)) return timerRunningError(running->TaskDescription);
  }
  const int64_t oldTaskID = stored.TaskID;
  // Remembered now, because EndTime is overwritten below and the recount has to know whether the
  // old duration was in the sums.
  const bool wasCounted = stored.EndTime.has_value();
  // Out of the start order before the start changes: it is the order's key.
  unlistFromAssignmentLocked(&stored);
  // Must run before TaskID changes, since the helper finds the list through that field. When the
  // task stays the same, the pointer stays valid and the list needs no change.
  if (oldTaskID != s.TaskID) unlistFromTaskLocked(&stored);
  stored.TaskID = s.TaskID;
  stored.TaskDescription = std::move(s.TaskDescription);
  stored.StartTime = s.StartTime;
  stored.EndTime = s.EndTime;
  stored.Note = std::move(s.Note);
  // An open session has a duration of 0 until it is closed.
  stored.DurationMinutes = s.EndTime ? durationMinutes(stored.StartTime, *s.EndTime) : 0;
  listUnderAssignmentLocked(&stored);
  if (oldTaskID != stored.TaskID) listUnderTaskLocked(&stored);
  // Both calls are harmless when the set already has the right state, so all four changes between
  // open and closed are covered.
  if (stored.EndTime) {
    openSessionIDs_.erase(id);
  } else {
    openSessionIDs_.insert(id);
  }
  // An open session that stays open was in no sum and enters none. In the other cases the old
  // task, the new task and the assignment are summed again.
  if (wasCounted || stored.EndTime) {
    recountTaskLocked(oldTaskID);
    if (oldTaskID != stored.TaskID) recountTaskLocked(stored.TaskID);
    recountAssignmentLocked(stored.AssignmentID);
  }
  return Error();
}

Error MemoryRepository::DeleteWorkSession(int64_t id) {
  ExclusiveLock lock(mu_, generation_);
  auto it = sessions_.find(id);
  if (it == sessions_.end()) return ErrDeleteFailed;
  if (Error err = lockedLocked(it->second, "This session")) return err;
  WorkSession* s = &it->second;
  // The IDs and the closed state are copied out, as they are needed after the record is gone.
  const int64_t assignmentID = s->AssignmentID;
  const int64_t taskID = s->TaskID;
  const bool wasCounted = s->EndTime.has_value();
  // Both lists need the record's start and task to find the entry, so they are updated before it
  // is erased.
  unlistFromAssignmentLocked(s);
  unlistFromTaskLocked(s);
  openSessionIDs_.erase(id);
  sessions_.erase(it);
  if (wasCounted) {
    recountTaskLocked(taskID);
    recountAssignmentLocked(assignmentID);
  }
  // The unlisting leaves an empty entry behind; it goes here, so that assignments without sessions
  // have none.
  if (auto listed = sessionsByAssignment_.find(assignmentID);
      listed != sessionsByAssignment_.end() && listed->second.byStart.empty()) {
    sessionsByAssignment_.erase(listed);
  }
  return Error();
}

// Returns up to `keep` sessions, latest first. byStart is in wall order, while timed starts
// compare on the steady clock, and the two disagree once the wall clock has been set. The method
// gathers all entries that could belong among the first and then sorts only those.
std::vector<const WorkSession*> MemoryRepository::latestSessionsLocked(const AssignmentSessions& all,
                                                                      size_t keep) const {
  keep = std::min(keep, all.byStart.size());
  if (keep == 0) return {};
  // The first `keep` in wall order, then every later start that could still
  // belong before one of them: only a timed start can, and only one less
  // than the offsets' spread behind the last of them. Normally none is.
  std::vector<const WorkSession*> candidates;
  candidates.reserve(keep);
  auto it = all.byStart.rbegin();
  for (; candidates.size() < keep; ++it) candidates.push_back(*it);
  const __int128 spread = all.highestOffset - all.lowestOffset;
  // Say A starts at wall 10:00, the clock is set back an hour, and B starts half an hour later at
  // wall 09:30. The spread is one hour. With keep = 1 the candidate is A and the reach is 09:00,
  // so B is taken in too, and the steady readings then put it first.
  const __int128 reach = wallNanos(candidates.back()->StartTime) - spread;
  // Subtracting two 64-bit values in 128 bits keeps this limit right even for extreme times. The
  // walk may stop at the first start outside it, as all further ones are earlier still.
  for (; it != all.byStart.rend() && wallNanos((*it)->StartTime) > reach; ++it) {
    if ((*it)->StartTime.hasSteady()) candidates.push_back(*it);
  }
  const auto later = [](const WorkSession* x, const WorkSession* y) { return x->StartTime.after(y->StartTime); };
  if (!all.anySteady) return candidates;  // wall readings only (typed sessions): the wall order is the order
  if (spread < kWallStep) {
    // No wall-clock step: the wall order is off by a read's jitter at most.
    insertionSort(candidates, later);
    // The extra candidates were needed for the sort; only the first `keep` are the answer.
    candidates.resize(keep);
    return candidates;
  }
  // After a clock step the candidates can be far out of order, or their order can be circular, so
  // the bounded heap takes over.
  return latestFirst(candidates, keep, later);
}

Result<std::vector<WorkSession>> MemoryRepository::WorkSessionsByAssignment(int64_t assignmentID,
                                                                            int64_t limit) {
  SharedLock lock(mu_);
  std::vector<WorkSession> list;
  auto listed = sessionsByAssignment_.find(assignmentID);
  if (listed == sessionsByAssignment_.end()) return list;
  const size_t size = listed->second.byStart.size();
  const std::vector<const WorkSession*> latest =
      latestSessionsLocked(listed->second, limit > 0 ? static_cast<size_t>(limit) : size);
  list.reserve(latest.size());
  for (const WorkSession* s : latest) list.push_back(*s);
  return list;
}

// Collects the finished sessions that no invoice has billed yet, latest first, with one label for
// each task. Keeping the label out of the session entries avoids a string copy for each of them.
Result<BillableTime> MemoryRepository::UnbilledTime(int64_t assignmentID) {
  SharedLock lock(mu_);
  BillableTime time;
  auto listed = sessionsByAssignment_.find(assignmentID);
  if (listed == sessionsByAssignment_.end()) return time;
  const AssignmentSessions& all = listed->second;
  const std::vector<const WorkSession*> latest = latestSessionsLocked(all, all.byStart.size());
  // An upper bound that saves regrowth: 100 listed with 60 billed reserve 40. Open sessions are
  // included in it although they are skipped below. The min keeps the unsigned subtraction from
  // wrapping.
  time.Sessions.reserve(latest.size() - std::min(latest.size(), static_cast<size_t>(all.billed)));
  std::unordered_set<int64_t> labelled;
  for (size_t i = 0; i < latest.size(); ++i) {
    // The sessions lie all over the heap: asking for those a few steps
    // ahead lets their memory arrive while this one is copied.
    if (i + kPrefetchAhead < latest.size()) prefetchSession(latest[i + kPrefetchAhead]);
    const WorkSession* s = latest[i];
    if (!s->EndTime || s->InvoiceID != 0) continue;
    time.Sessions.push_back(
        {.ID = s->ID, .TaskID = s->TaskID, .StartTime = s->StartTime, .DurationMinutes = s->DurationMinutes});
    // insert reports whether the task is new, so the label comes from the task's latest unbilled
    // session.
    if (labelled.insert(s->TaskID).second) time.Labels.push_back({s->TaskID, s->TaskDescription});
  }
  return time;
}

// Hands out the next page of a newest-first list: up to `limit` sessions that lie strictly before
// the cursor. Since the cursor is a position and not a count, sessions added or removed meanwhile
// do not shift the page.
Result<std::vector<WorkSession>> MemoryRepository::WorkSessionsBefore(int64_t assignmentID,
                                                                      SessionCursor after,
                                                                      int64_t limit) {
  SharedLock lock(mu_);
  std::vector<WorkSession> list;
  auto listed = sessionsByAssignment_.find(assignmentID);
  if (listed == sessionsByAssignment_.end() || limit <= 0) return list;
  const auto& byStart = listed->second.byStart;
  // byStart is in (wall start, ID) order, the cursor's: everything before
  // the first entry that is not below the cursor comes after it, newest first.
  const int64_t wall = wallNanos(after.Start);
  // With the cursor at start 100 and ID 7, the entry (100, 5) is below it and opens the page,
  // while (100, 7) itself and (100, 9) are left out.
  auto end = std::lower_bound(byStart.begin(), byStart.end(), after, [&](const WorkSession* s, const SessionCursor& c) {
    const int64_t w = wallNanos(s->StartTime);
    return w < wall || (w == wall && s->ID < c.ID);
  });
  for (auto it = std::make_reverse_iterator(end); it != byStart.rend() && std::ssize(list) < limit; ++it) {
    list.push_back(**it);
  }
  return list;
}

// Sums the finished sessions that start at or after `from` and before `to`. A session counts
// whole, even if it runs past `to`, so adjoining ranges never count one twice.
Result<double> MemoryRepository::ClosedMinutesStartingIn(int64_t assignmentID, Time from, Time to) {
  SharedLock lock(mu_);
  auto listed = sessionsByAssignment_.find(assignmentID);
  if (listed == sessionsByAssignment_.end()) return 0.0;
  const auto& byStart = listed->second.byStart;
  const int64_t fromWall = wallNanos(from);
  const int64_t toWall = wallNanos(to);
  // Finds the first start not before `from`; the sorted order then lets the loop end at the first
  // start that reaches `to`.
  auto it = std::lower_bound(byStart.begin(), byStart.end(), fromWall,
                             [](const WorkSession* s, int64_t wall) { return wallNanos(s->StartTime) < wall; });
  double minutes = 0;
  for (; it != byStart.end() && wallNanos((*it)->StartTime) < toWall; ++it) {
    if ((*it)->EndTime) minutes += (*it)->DurationMinutes;
  }
  return minutes;
}

// Finds sessions of the same assignment that share time with this one, latest start first. Ends
// are exclusive: 09:00 to 10:00 and 10:00 to 11:00 do not overlap. An open session is taken to run
// without end.
Result<std::vector<WorkSession>> MemoryRepository::OverlappingWorkSessions(int64_t sessionID,
                                                                           int64_t limit) {
  SharedLock lock(mu_);
  auto found = sessions_.find(sessionID);
  if (found == sessions_.end()) return ErrNotFound;
  const WorkSession& self = found->second;
  std::vector<WorkSession> list;
  constexpr int64_t kOpen = std::numeric_limits<int64_t>::max();
  const int64_t start = wallNanos(self.StartTime);
  const int64_t end = self.EndTime ? wallNanos(*self.EndTime) : kOpen;
  // A session without positive length covers no time and overlaps nothing.
  if (end <= start || limit <= 0) return list;
  const auto& byStart = sessionsByAssignment_.at(self.AssignmentID).byStart;
  // Only sessions that start before this one ends can overlap it; of those,
  // the ones that end after it starts do.
  auto past = std::lower_bound(byStart.begin(), byStart.end(), end,
                               [](const WorkSession* s, int64_t t) { return wallNanos(s->StartTime) < t; });
  // The walk cannot stop at the first session that ended too early, because an older one may be
  // long enough to reach into this one. It goes on until the limit or the start of the list.
  for (auto it = std::make_reverse_iterator(past); it != byStart.rend() && std::ssize(list) < limit; ++it) {
    const WorkSession& other = **it;
    if (other.ID == self.ID) continue;
    const int64_t otherStart = wallNanos(other.StartTime);
    const int64_t otherEnd = other.EndTime ? wallNanos(*other.EndTime) : kOpen;
    if (otherEnd > otherStart && otherEnd > start) list.push_back(other);
  }
  return list;
}

Result<double> MemoryRepository::TotalHoursForAssignment(int64_t assignmentID) {
  SharedLock lock(mu_);
  if (!assignments_.contains(assignmentID)) return ErrNotFound;
  auto listed = sessionsByAssignment_.find(assignmentID);
  // The cached sum is in minutes, so 90 becomes 1.5 hours. Time of open sessions is not in it.
  return listed == sessionsByAssignment_.end() ? 0.0 : listed->second.closedMinutes / 60;
}

// ---- invoices ----

Result<std::string> MemoryRepository::NextInvoiceNumber(Time date) {
  // The local date needs the zone rules; work it out before taking the lock.
  const LocalTime day = toLocal(date);
  const std::string prefix = fmt::format("{:04d}-{:02d}-{:02d}_", day.year, day.month, day.day);
  SharedLock lock(mu_);
  int64_t count = 0;
  for (const auto& [id, inv] : invoices_) {
    if (inv.InvoiceNumber.starts_with(prefix)) ++count;
  }
  // Numbers typed by hand can take the count's successor; never propose a
  // number that would be refused as a duplicate.
  std::string proposal = prefix + std::to_string(count + 1);
  // If _3 is taken the loop tries _4, _5 and so on until a number is free.
  for (int64_t n = count + 2; invoiceNumbers_.contains(proposal); ++n) {
    proposal = prefix + std::to_string(n);
  }
  return proposal;
}

// Returns an error when the session is billed, and an empty one when it may be changed. `what`
// opens the message. If the invoice cannot be found, its ID stands in for the number.
Error MemoryRepository::lockedLocked(const WorkSession& s, std::string_view what) const {
  if (s.InvoiceID == 0) return Error();
  auto inv = invoices_.find(s.InvoiceID);
  return lockedByInvoice(what, inv == invoices_.end() ? std::to_string(s.InvoiceID) : inv->second.InvoiceNumber);
}

// Stores an invoice or a credit note under a new ID and claims its number. The caller must have
// checked that the number is free, as a second insert of it into the set would go unnoticed.
const Invoice& MemoryRepository::storeInvoiceLocked(Invoice inv) {
  inv.ID = nextInvoiceID_++;
  inv.GeneratedAt = clock_.now();
  inv.CancelledBy = 0;
  invoiceNumbers_.insert(inv.InvoiceNumber);
  // Kept beside the record: the sessions it bills while it stands.
  if (!inv.SessionIDs.empty()) sessionsByInvoice_[inv.ID] = std::move(inv.SessionIDs);
  inv.SessionIDs.clear();
  return invoices_.emplace(inv.ID, std::move(inv)).first->second;
}

// Stores an invoice and marks its sessions as billed, or changes nothing but the generation. The
// sessions must be listed under the invoice's assignment, be finished and be unbilled, and none
// may be given twice.
Result<Invoice> MemoryRepository::InsertInvoice(Invoice inv) {
  ExclusiveLock lock(mu_, generation_);
  if (!inv.isCreditNote() && !assignments_.contains(inv.AssignmentID)) return ErrNotFound;
  if (invoiceNumbers_.contains(inv.InvoiceNumber)) return Error::New(kDuplicateInvoiceText);
  // The given sessions are found in one walk over the assignment's list
  // (its pointers, not a hash lookup each); the marks go on only once all
  // of them pass. They normally come newest first, as the list hands them
  // out, and are then matched in step; in any other order, by a search.
  std::vector<WorkSession*> billed;
  billed.reserve(inv.SessionIDs.size());
  auto listed = sessionsByAssignment_.find(inv.AssignmentID);
  if (!inv.SessionIDs.empty()) {
    if (listed == sessionsByAssignment_.end()) return ErrNotFound;
    const std::vector<WorkSession*>& byStart = listed->second.byStart;
    auto wanted = inv.SessionIDs.begin();
    for (auto it = byStart.rbegin(); it != byStart.rend() && wanted != inv.SessionIDs.end(); ++it) {
      // The distance to the end is tested first, so the element 24 steps ahead is read only if it
      // exists.
      if (byStart.rend() - it > static_cast<std::ptrdiff_t>(kPrefetchAhead)) prefetchSession(it[kPrefetchAhead]);
      if ((*it)->ID == *wanted) {
        billed.push_back(*it);
        ++wanted;
      }
    }
    // Some IDs found no partner in step: the order differs, one is repeated, or one is not listed
    // here. What was matched so far is thrown away and the search starts over.
    if (wanted != inv.SessionIDs.end()) {
      billed.clear();
      std::vector<int64_t> sorted = inv.SessionIDs;
      std::sort(sorted.begin(), sorted.end());
      // A repeated ID would make the counts below disagree and be reported as missing, so it is
      // caught first with its own error.
      if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end()) return ErrAlreadyInvoiced;
      for (WorkSession* s : byStart) {
        if (std::binary_search(sorted.begin(), sorted.end(), s->ID)) billed.push_back(s);
      }
      // Missing, or listed under another assignment.
      if (billed.size() != sorted.size()) return ErrNotFound;
    }
  }
  // An open session counts as not found, since it has no final duration to bill. This loop runs to
  // its end before anything is stored, so one bad session leaves no others marked.
  for (const WorkSession* s : billed) {
    if (!s->EndTime) return ErrNotFound;
    if (s->InvoiceID != 0) return ErrAlreadyInvoiced;
  }
  const Invoice& stored = storeInvoiceLocked(std::move(inv));
  for (WorkSession* s : billed) s->InvoiceID = stored.ID;
  // The count must follow the marks: HasBilledTime answers from it alone. The test for an empty
  // list keeps a bill without sessions from creating an index entry.
  if (!billed.empty()) sessionsByAssignment_[stored.AssignmentID].billed += static_cast<int64_t>(billed.size());
  return stored;
}

// Cancels an invoice by storing a credit note that refers to it. The billed sessions become free
// again, so they can be edited or put on another invoice. Credit notes and invoices already
// cancelled are refused.
Result<Invoice> MemoryRepository::CancelInvoice(int64_t id, Invoice creditNote) {
  ExclusiveLock lock(mu_, generation_);
  auto original = invoices_.find(id);
  if (original == invoices_.end()) return ErrNotFound;
  if (original->second.isCreditNote()) return ErrCreditNoteFinal;
  if (original->second.isCancelled()) return ErrAlreadyCancelled;
  if (invoiceNumbers_.contains(creditNote.InvoiceNumber)) return Error::New(kDuplicateInvoiceText);
  creditNote.CreditNoteFor = id;
  // A credit note bills no time of its own, so session IDs from the caller are dropped.
  creditNote.SessionIDs.clear();
  const Invoice& stored = storeInvoiceLocked(std::move(creditNote));
  original->second.CancelledBy = stored.ID;
  if (auto billed = sessionsByInvoice_.find(id); billed != sessionsByInvoice_.end()) {
    // A billed session can be neither deleted nor moved, so each is still
    // listed under the invoice's assignment.
    for (int64_t sessionID : billed->second) {
      if (auto s = sessions_.find(sessionID); s != sessions_.end()) {
        s->second.InvoiceID = 0;
        --sessionsByAssignment_[s->second.AssignmentID].billed;
      }
    }
    // The invoice no longer bills anything; from now on reading it gives an empty list of
    // sessions.
    sessionsByInvoice_.erase(billed);
  }
  return stored;
}

Result<Invoice> MemoryRepository::GetInvoiceByID(int64_t id) {
  SharedLock lock(mu_);
  auto it = invoices_.find(id);
  if (it == invoices_.end()) return ErrNotFound;
  Invoice copy = it->second;
  auto billed = sessionsByInvoice_.find(id);
  // The stored record has no session IDs, so the copy gets them from the index. They come in the
  // order in which they were billed, or in ID order after an import.
  copy.SessionIDs = billed == sessionsByInvoice_.end() ? std::vector<int64_t>{} : billed->second;
  return copy;
}

Result<std::vector<Invoice>> MemoryRepository::ListInvoices(int64_t assignmentID) {
  SharedLock lock(mu_);
  std::vector<const Invoice*> chosen;
  for (const auto& [id, inv] : invoices_) {
    // Assignment 0 selects all invoices; IDs given out here start at 1, so it names no real one.
    if (assignmentID == 0 || inv.AssignmentID == assignmentID) chosen.push_back(&inv);
  }
  // Newest invoice date first, and the higher ID first within a date. The wall clock alone
  // decides, which keeps the order consistent.
  std::sort(chosen.begin(), chosen.end(), [](const Invoice* a, const Invoice* b) {
    if (a->InvoiceDate.wall() != b->InvoiceDate.wall()) return a->InvoiceDate.wall() > b->InvoiceDate.wall();
    return a->ID > b->ID;
  });
  std::vector<Invoice> list;
  list.reserve(chosen.size());
  for (const Invoice* inv : chosen) {
    // Field by field: a copy of the whole record would copy its PDF.
    list.push_back(Invoice{.ID = inv->ID,
                           .AssignmentID = inv->AssignmentID,
                           .InvoiceNumber = inv->InvoiceNumber,
                           .TotalAmount = inv->TotalAmount,
                           .GeneratedAt = inv->GeneratedAt,
                           .InvoiceDate = inv->InvoiceDate,
                           .ClientName = inv->ClientName,
                           .ClientAddress = inv->ClientAddress,
                           .ClientEmail = inv->ClientEmail,
                           .ClientPhone = inv->ClientPhone,
                           .Period = inv->Period,
                           .Lines = {},
                           .MVGPercent = inv->MVGPercent,
                           .Subtotal = inv->Subtotal,
                           .VAT = inv->VAT,
                           .Total = inv->Total,
                           .FileName = inv->FileName,
                           .Pdf = {},
                           .CreditNoteFor = inv->CreditNoteFor,
                           .CancelledBy = inv->CancelledBy,
                           .SessionIDs = {}});
  }
  return list;
}

Result<bool> MemoryRepository::HasBilledTime(int64_t assignmentID) {
  SharedLock lock(mu_);
  auto listed = sessionsByAssignment_.find(assignmentID);
  // Answered from the count, without walking the sessions. Cancelling an invoice lowers it again.
  return listed != sessionsByAssignment_.end() && listed->second.billed > 0;
}

Result<std::string> MemoryRepository::SavedSettings() {
  SharedLock lock(mu_);
  return savedSettings_;
}

Error MemoryRepository::SaveSettings(std::string json) {
  ExclusiveLock lock(mu_, generation_);
  savedSettings_ = std::move(json);
  return {};
}

Result<bool> MemoryRepository::InvoiceNumberTaken(std::string number) {
  SharedLock lock(mu_);
  return invoiceNumbers_.contains(number);
}

// Read without the lock, so a caller can cheaply ask whether a cached view is stale. Read the
// count before the data: if a write falls in between, the view then carries the older count and is
// built again.
uint64_t MemoryRepository::Generation() const {
  return generation_.load(std::memory_order_acquire);
}

// A scan of the sessions (of the one assignment when the range names it):
// the demonstration holds what ten minutes of use make.
Result<std::vector<reports::ReportSession>> MemoryRepository::ReportSessions(const ReportRange& range) {
  SharedLock lock(mu_);
  std::vector<const WorkSession*> chosen;
  auto consider = [&](const WorkSession& s) {
    // The range takes in From and leaves out To, judged by the start on the wall clock. Open
    // sessions are left out, which is also what allows the end to be read without a check further
    // down.
    if (!s.EndTime || s.StartTime.wall() < range.From.wall() || !(s.StartTime.wall() < range.To.wall())) return;
    if (range.AssignmentID != 0 && s.AssignmentID != range.AssignmentID) return;
    // Sessions know only their assignment, so the company is looked up through it. Company 0 means
    // any.
    if (range.CompanyID != 0) {
      auto a = assignments_.find(s.AssignmentID);
      if (a == assignments_.end() || a->second.CompanyID != range.CompanyID) return;
    }
    chosen.push_back(&s);
  };
  if (range.AssignmentID != 0) {
    if (auto listed = sessionsByAssignment_.find(range.AssignmentID); listed != sessionsByAssignment_.end()) {
      for (const WorkSession* s : listed->second.byStart) consider(*s);
    }
  } else {
    for (const auto& [id, s] : sessions_) consider(s);
  }
  std::sort(chosen.begin(), chosen.end(), [](const WorkSession* a, const WorkSession* b) {
    if (a->StartTime.wall() != b->StartTime.wall()) return a->StartTime.wall() < b->StartTime.wall();
    return a->ID < b->ID;
  });
  // Cut after the sort, so the earliest sessions of the range are the ones that stay.
  if (range.Limit > 0 && chosen.size() > static_cast<size_t>(range.Limit)) chosen.resize(range.Limit);

  std::vector<reports::ReportSession> list;
  list.reserve(chosen.size());
  for (const WorkSession* s : chosen) {
    reports::ReportSession r;
    r.id = s->ID;
    r.assignmentID = s->AssignmentID;
    r.taskID = s->TaskID;
    r.taskLabel = s->TaskDescription;
    r.start = s->StartTime;
    r.end = *s->EndTime;
    r.note = s->Note;
    double rate = 0;
    if (auto a = assignments_.find(s->AssignmentID); a != assignments_.end()) {
      r.assignmentName = a->second.Name;
      r.companyID = a->second.CompanyID;
      rate = a->second.HourlyRate;
      if (auto c = companies_.find(a->second.CompanyID); c != companies_.end()) {
        r.companyName = c->second.Name;
        // An assignment rate of 0 means that the company's rate applies.
        if (rate == 0) rate = c->second.HourlyRate;
      }
    }
    r.rate = exact::fromDouble(rate);
    if (s->InvoiceID != 0) {
      if (auto inv = invoices_.find(s->InvoiceID); inv != invoices_.end()) r.invoiceNumber = inv->second.InvoiceNumber;
    }
    list.push_back(std::move(r));
  }
  return list;
}


// ---- the whole store ----

namespace {

// Copies the records into a list sorted by ID, since a hash map has no order to rely on.
template <class Record>
std::vector<Record> byID(const std::unordered_map<int64_t, Record>& records) {
  std::vector<Record> list;
  list.reserve(records.size());
  for (const auto& [id, record] : records) list.push_back(record);
  std::sort(list.begin(), list.end(), [](const Record& a, const Record& b) { return a.ID < b.ID; });
  return list;
}

}  // namespace

// Saved settings are not considered, so a store that holds nothing else still accepts an import.
bool MemoryRepository::emptyLocked() const {
  return companies_.empty() && assignments_.empty() && tasks_.empty() && sessions_.empty() &&
         invoices_.empty();
}

Result<bool> MemoryRepository::IsEmpty() {
  SharedLock lock(mu_);
  return emptyLocked();
}

// Copies all records under one lock, so they fit together. Values that can be derived are blanked:
// ImportAll sets the company names and the totals again. The invoices come without session IDs,
// because the sessions name their invoice.
Result<Snapshot> MemoryRepository::ReadAll() {
  SharedLock lock(mu_);
  Snapshot all{.Companies = byID(companies_),
               .Assignments = byID(assignments_),
               .Tasks = byID(tasks_),
               .Sessions = byID(sessions_),
               .Invoices = byID(invoices_)};
  for (Assignment& a : all.Assignments) a.CompanyName.clear();
  for (Task& t : all.Tasks) t.TotalMinutes = 0;
  // Only the wall clock leaves the store, as the durable store keeps it.
  for (WorkSession& s : all.Sessions) {
    s.StartTime = Time(s.StartTime.wall());
    if (s.EndTime) s.EndTime = Time(s.EndTime->wall());
  }
  return all;
}

// Fills an empty store from a snapshot, keeping its IDs, and builds the indexes anew. The order of
// the loops matters: assignments need their company's name.
Error MemoryRepository::ImportAll(const Snapshot& all) {
  std::vector<std::string> nameKeys;
  nameKeys.reserve(all.Companies.size());
  for (const Company& c : all.Companies) nameKeys.push_back(foldCase(c.Name));
  // Checked outside the lock because it only reads the snapshot. The outcome is reported after the
  // test for emptiness, so a store in use always answers ErrStoreNotEmpty.
  const std::string problem = snapshotProblem(all);
  ExclusiveLock lock(mu_, generation_);
  if (!emptyLocked()) return ErrStoreNotEmpty;
  if (!problem.empty()) return Error::New(problem);
  for (std::size_t i = 0; i < all.Companies.size(); ++i) {
    const Company& stored = companies_.emplace(all.Companies[i].ID, all.Companies[i]).first->second;
    companiesByName_.emplace(std::make_pair(std::move(nameKeys[i]), stored.ID), &stored);
    // Leaves the counter above the highest imported ID: after 3 and 7 the next company gets 8,
    // whatever order they came in.
    nextCompanyID_ = std::max(nextCompanyID_, stored.ID + 1);
  }
  companyCount_.store(companies_.size(), std::memory_order_relaxed);
  for (Assignment a : all.Assignments) {
    a.CompanyName = companies_.at(a.CompanyID).Name;
    // Read before the record is moved into the map on the next line.
    nextAssignmentID_ = std::max(nextAssignmentID_, a.ID + 1);
    assignments_.emplace(a.ID, std::move(a));
  }
  for (Task t : all.Tasks) {
    t.TotalMinutes = 0;
    nextTaskID_ = std::max(nextTaskID_, t.ID + 1);
    Task& task = tasks_.emplace(t.ID, std::move(t)).first->second;
    tasksByAssignment_[task.AssignmentID].emplace(task.Number, &task);
  }
  for (Invoice inv : all.Invoices) {
    // The list is rebuilt from the sessions' own InvoiceID below, so IDs in the snapshot's
    // invoices would only be a second, possibly different, source.
    inv.SessionIDs.clear();
    nextInvoiceID_ = std::max(nextInvoiceID_, inv.ID + 1);
    invoiceNumbers_.insert(inv.InvoiceNumber);
    invoices_.emplace(inv.ID, std::move(inv));
  }
  // In ascending ID, so each invoice's list of sessions is in ID order.
  for (const WorkSession& s : all.Sessions) {
    nextSessionID_ = std::max(nextSessionID_, s.ID + 1);
    WorkSession& stored = sessions_.emplace(s.ID, s).first->second;
    // The same steps as in storeSessionLocked, but with the ID from the snapshot. The stored
    // duration is taken over and not computed again.
    listUnderAssignmentLocked(&stored);
    listUnderTaskLocked(&stored);
    addClosedMinutesLocked(stored);
    if (!stored.EndTime) openSessionIDs_.insert(stored.ID);
    if (stored.InvoiceID != 0) {
      sessionsByInvoice_[stored.InvoiceID].push_back(stored.ID);
      // Counted next to the list it belongs to, so both agree from the start and a later
      // cancellation can bring the count back down.
      ++sessionsByAssignment_[stored.AssignmentID].billed;
    }
  }
  return Error();
}

}  // namespace brindlow::repository
