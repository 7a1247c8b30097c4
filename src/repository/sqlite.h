// The durable store: every record in one SQLite file, which this program
// alone writes.
//
//   Result<std::unique_ptr<SqliteRepository>> opened = OpenSqliteRepository("data/brindlow.db", clock);
//   if (!opened.ok()) fail(opened.error().text());
//   if (Error err = opened.value()->Migrate()) fail(err.text());
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "repository/login_sessions.h"
#include "repository/repository.h"
#include "repository/snapshot.h"
#include "repository/writer_first_mutex.h"

namespace brindlow::repository {

namespace sqlite {
class Connection;
class Query;
}

// Implements Repository, ChangeCounter and WholeStore (not Resetter: the durable store
// is never wiped). Results are those of MemoryRepository, but for one
// thing that comes from keeping times on disk: the times of a record read
// back are wall-clock instants without a steady reading, so the session and
// assignment lists order on the wall clock even for starts that came with a
// steady reading. (The start of a session opened in this process keeps its
// reading in memory until the stop, which therefore measures as the memory
// store does.) Times are stored as UTC nanoseconds since the epoch.
//
// Every operation is one SQLite transaction: a failing one changes nothing.
// A write that SQLite cannot complete (disk full, I/O error) fails with an
// Error whose text is "Could not save: " and SQLite's cause; a read that
// fails, with "Could not read: " and the cause. The store's own errors
// (ErrNotFound and the rest) are the named objects of repository.h.
//
// Locking: writes go through one connection behind mu_, which a write
// holds for its whole run, the transaction's commit (and its fsync)
// included. Reads run on connections of their own, one per read at a time,
// kept in a pool and opened when none is idle: in the write-ahead log a
// reader sees the last commit while the next write goes on, so reads
// neither wait for a commit's fsync nor hold one up. (With one lock for
// both, the main screen that answers every timer start and stop queued
// its reads behind the writes' fsyncs.) A read is one statement, so it sees
// one state. Safe to call from many threads.
//
// Login sessions (LoginSessionStore) are kept in the same file; each of
// their operations is one statement, and none of them counts as a change.
class SqliteRepository final : public Repository, public ChangeCounter, public WholeStore,
                               public LoginSessionStore {
 public:
  // A new connection for reads to the store's file, or null when none can
  // be opened (reads then use the writer's connection, under mu_).
  using ReaderOpener = std::function<std::unique_ptr<sqlite::Connection>()>;

  // Use OpenSqliteRepository.
  SqliteRepository(std::unique_ptr<sqlite::Connection> db, ReaderOpener openReader, const Clock& clock);
  SqliteRepository(const SqliteRepository&) = delete;
  SqliteRepository& operator=(const SqliteRepository&) = delete;
  ~SqliteRepository() override;

  Result<std::vector<Assignment>> AllActiveAssignments() override;
  Result<std::vector<Company>> AllCompanies() override;
  Result<std::vector<Assignment>> AssignmentsByCompany(int64_t companyID) override;
  Error DeleteAssignment(int64_t id) override;
  Error DeleteCompany(int64_t id) override;
  Error DeleteTask(int64_t id) override;
  Error DeleteWorkSession(int64_t id) override;
  Result<Assignment> GetAssignmentByID(int64_t id) override;
  Result<Company> GetCompanyByID(int64_t id) override;
  Result<Task> GetTaskByID(int64_t id) override;
  Result<Assignment> InsertAssignment(Assignment a) override;
  Result<Company> InsertCompany(Company c) override;
  Result<Invoice> InsertInvoice(Invoice inv) override;
  Result<Invoice> CancelInvoice(int64_t id, Invoice creditNote) override;
  Result<Invoice> GetInvoiceByID(int64_t id) override;
  Result<std::vector<Invoice>> ListInvoices(int64_t assignmentID) override;
  Result<bool> InvoiceNumberTaken(std::string number) override;
  Result<bool> HasBilledTime(int64_t assignmentID) override;
  Result<std::string> SavedSettings() override;
  Error SaveSettings(std::string json) override;
  Result<WorkSession> InsertManualWorkSession(WorkSession s) override;
  Result<Task> InsertTask(Task t) override;
  Result<WorkSession> InsertWorkSession(WorkSession s) override;
  // Creates the schema in a new file and brings an older one up to date,
  // step by step (sqlite_schema.h). Refuses a file whose schema is newer
  // than this program's, leaving it as it is. Run it once after opening,
  // before any other operation.
  Error Migrate() override;
  Result<std::string> NextInvoiceNumber(Time date) override;
  Error StopWorkSession(int64_t id) override;
  Result<CloseOutcome> CloseWorkSession(int64_t id, std::optional<Time> end) override;
  Result<std::vector<WorkSession>> OpenWorkSessions() override;
  Result<std::vector<Task>> TasksByAssignment(int64_t assignmentID) override;
  Result<double> TotalHoursForAssignment(int64_t assignmentID) override;
  Result<double> TotalMinutesForTask(int64_t taskID) override;
  Error UpdateAssignment(int64_t id, Assignment a) override;
  Error UpdateCompany(int64_t id, Company c) override;
  Error UpdateTask(int64_t id, std::string name) override;
  Error UpdateWorkSession(int64_t id, WorkSession s) override;
  Result<std::vector<WorkSession>> WorkSessionsByAssignment(int64_t assignmentID,
                                                            int64_t limit) override;
  Result<BillableTime> UnbilledTime(int64_t assignmentID) override;
  Result<std::vector<WorkSession>> WorkSessionsBefore(int64_t assignmentID, SessionCursor after,
                                                      int64_t limit) override;
  Result<double> ClosedMinutesStartingIn(int64_t assignmentID, Time from, Time to) override;
  Result<std::vector<WorkSession>> OverlappingWorkSessions(int64_t sessionID, int64_t limit) override;
  Result<std::vector<reports::ReportSession>> ReportSessions(const ReportRange& range) override;
  // On a reader connection of its own, in a read transaction that lasts
  // until the reader is gone (a long export keeps the write-ahead log from
  // being folded back past its state meanwhile; writes go on). Without
  // reader connections, the list read at once.
  Result<std::unique_ptr<ReportSessionReader>> ReadReportSessions(const ReportRange& range) override;
  Result<reports::ReportTimes> ReportSessionTimes(const ReportRange& range, const Time& detailFrom) override;
  // On one reader connection in one read transaction; its reads see the
  // commit that was last when the first of them ran (the kept lists of
  // companies and assignments, below, are those of the last commit).
  void ReadTogether(const std::function<void()>& reads) override;

  // Counted in this process: no other program writes the file.
  uint64_t Generation() const override;

  // The whole store: ReadAll in one read transaction, ImportAll in one
  // write transaction.
  Result<Snapshot> ReadAll() override;
  Result<bool> IsEmpty() override;
  Error ImportAll(const Snapshot& all) override;

  // Login sessions.
  Error AddLoginSession(std::string_view tokenHash, Time at) override;
  Result<LoginSession> FindLoginSession(std::string_view tokenHash) override;
  Error TouchLoginSession(std::string_view tokenHash, Time at) override;
  Error DeleteLoginSession(std::string_view tokenHash) override;
  Error DeleteExpiredLoginSessions(Time createdBefore, Time seenBefore) override;

 private:
  // The start of an open session as this process handed it to the store,
  // steady reading included, so that stopping it measures on the steady
  // clock as MemoryRepository does. The file keeps only the wall reading.
  struct OpenStart {
    int64_t assignmentID;
    Time start;
  };

  // What a write may change: anything, or only sessions and what the
  // schema's triggers keep from them (the closed minutes), which leaves the
  // kept lists of companies and assignments standing.
  enum class Touches { Anything, SessionsOnly };
  // REQUIRES: mu_ held. Runs `work` in a write transaction: commits when it
  // succeeds, rolls back when it fails or the commit does.
  template <class Work>
  auto writeLocked(Work&& work, Touches touches = Touches::Anything) -> decltype(work());
  // Runs one statement of the login sessions on the writer's connection,
  // under mu_, in its own transaction; no change of the records.
  Error loginWrite(const char* sql, const std::function<void(sqlite::Query&)>& bind);

  // REQUIRES: mu_ held.
  void rememberStartLocked(const WorkSession& s);
  // REQUIRES: mu_ held, in a write transaction. timerRunningError when a
  // session other than `except` is open, else no error.
  Error refuseWhileOpenLocked(int64_t except);
  // REQUIRES: mu_ held, in a write transaction. Records `inv` and its
  // lines; marks no session.
  Result<Invoice> insertInvoiceLocked(Invoice inv);
  // REQUIRES: mu_ held, in a write transaction. The refusal naming the
  // invoice of the first billed session `sql` finds for `id`, or none.
  Error lockedLocked(const char* sql, int64_t id, std::string_view what);
  // The last result of a read of companies or assignments, kept while no
  // write that may change them has begun since: every main screen lists
  // the companies and the selected company's assignments, and timer
  // starts and stops change neither.
  template <class T>
  struct Kept {
    uint64_t generation = 0;  // directoryGeneration_ before the read
    int64_t key = 0;          // the read's argument
    std::optional<T> value;
  };
  template <class T, class Read>
  Result<T> keptRead(Kept<T>& kept, int64_t key, Read&& read);

  // Runs `work` with a reader connection taken from the pool for the call,
  // or with this thread's connection of ReadTogether while one is open.
  template <class Work>
  auto read(Work&& work) -> decltype(work(std::declval<sqlite::Connection&>()));
  // An idle reader connection, or a new one; null when none can be opened.
  std::unique_ptr<sqlite::Connection> takeReader();
  // Back to the pool; one left inside a transaction is closed instead.
  void returnReader(std::unique_ptr<sqlite::Connection> reader);

  class ReportReader;

  // Constant after construction.
  const Clock& clock_;
  const ReaderOpener openReader_;

  // Taken exclusively only. A write holds it across an fsync, and under a
  // stream of writes (timer starts and stops) a waiter that sleeps wakes
  // long after the holder is done; this lock retries for a moment first.
  WriterFirstMutex mu_;
  // Counted under mu_ when a write begins and again after its commit, so
  // that a read which began before the commit never stands for the state
  // after it; read without the lock.
  std::atomic<uint64_t> generation_{0};
  // The same for the writes that may change companies or assignments
  // (Touches::Anything), for the kept reads.
  std::atomic<uint64_t> directoryGeneration_{0};
  std::mutex keptMu_;
  Kept<std::vector<Company>> keptCompanies_;      // guarded by keptMu_
  Kept<std::vector<Assignment>> keptAssignments_;  // by company; guarded by keptMu_
  Kept<Assignment> keptAssignment_;                // by ID; guarded by keptMu_

  // Guarded by mu_.
  std::unique_ptr<sqlite::Connection> db_;
  std::unordered_map<int64_t, OpenStart> openStarts_;  // by session ID

  // Declared after db_, so that the readers close first and the writer's
  // close, the last, folds the log into the file.
  std::mutex readersMu_;
  std::vector<std::unique_ptr<sqlite::Connection>> idleReaders_;  // guarded by readersMu_
};

struct SqliteOptions {
  // How long an operation waits for a lock that another connection holds
  // before it fails with "database is locked".
  std::chrono::milliseconds busyTimeout{5000};
  // The most pages (4 KiB each) the file may grow to; 0 for no limit.
  // Tests use it to run out of room.
  int64_t maxPageCount = 0;
};

// Opens the store in the file at `path`, creating the file and its folder
// when missing. Turns on the write-ahead log, full fsync at every commit and
// foreign keys. Fails with one line that names the file and the cause
// ("Cannot open the database PATH: CAUSE") when the folder or file cannot be
// made, opened or written, when the file is not an SQLite database, is
// corrupt (PRAGMA quick_check), is locked by another program or has a
// schema newer than this program's; the file is then left as it was.
// `clock` must outlive the store.
Result<std::unique_ptr<SqliteRepository>> OpenSqliteRepository(const std::string& path,
                                                               const Clock& clock,
                                                               const SqliteOptions& options = {});

}  // namespace brindlow::repository
