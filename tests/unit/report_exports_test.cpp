// The CSV and XLSX exports through their handlers, on a store whose
// reader is scripted: the cap answered before any byte, a store failing
// before the first byte answered as an error, one failing midway cutting
// the stream short with a log line, and the streamed bytes those of the
// whole file as the writer makes it.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "fake_store.h"
#include "http/request.h"
#include "reports/csv.h"
#include "reports/month.h"
#include "server.h"

namespace brindlow {
namespace {

// What the scripted store's reader does.
struct Script {
  Error openFails;                         // set: ReadReportSessions fails
  int64_t count = 0;                       // what count() says
  std::vector<reports::ReportSession> sessions;
  int failingBatch = -1;                   // next() fails on this call (from 0)
  // Counts calls of next(), the failing one included. It is kept here rather than in the reader so
  // that a test can check it without holding the reader.
  int batchesAsked = 0;
  repository::ReportRange asked;  // the range of the last read
};

// Hands out the script's sessions in order, at most max per call. Once they are used up, the batch
// stays empty and no error is returned.
class ScriptedReader final : public repository::ReportSessionReader {
 public:
  explicit ScriptedReader(Script& script) : script_(script) {}
  int64_t count() const override { return script_.count; }
  Error next(std::vector<reports::ReportSession>& batch, std::size_t max) override {
    batch.clear();
    // The counter is compared before it goes up, so failingBatch 0 fails the first call and 3 the
    // fourth, after three good batches; -1 matches no call.
    if (script_.batchesAsked++ == script_.failingBatch) return Error::New("Could not read: disk I/O error");
    while (batch.size() < max && next_ < script_.sessions.size()) batch.push_back(script_.sessions[next_++]);
    return {};
  }

 private:
  Script& script_;
  std::size_t next_ = 0;
};

class ScriptedStore final : public fakes::EmptyStore {
 public:
  explicit ScriptedStore(Script& script) : script_(script) {}
  Result<std::unique_ptr<repository::ReportSessionReader>> ReadReportSessions(
      const repository::ReportRange& range) override {
    // Recorded before the failure check, so the range is known for a failed open as well.
    script_.asked = range;
    if (script_.openFails) return script_.openFails;
    return std::unique_ptr<repository::ReportSessionReader>(std::make_unique<ScriptedReader>(script_));
  }

 private:
  // A reference to the fixture's script: a test can rewrite the script after the server is built,
  // and the next request follows the new one.
  Script& script_;
};

// Sessions with texts that need quoting and guarding, on hours of 2025.
std::vector<reports::ReportSession> sessions(int n) {
  // Starts are 47 minutes apart and lengths run from 15 to 114 minutes, so some sessions overlap.
  // With n = 3000 the last one starts almost 98 days after the first, well past March; that does
  // no harm, since the scripted reader does not filter by range.
  std::vector<reports::ReportSession> out;
  const Time first = fromLocal(2025, 3, 1, 8, 0, 0);
  for (int i = 0; i < n; ++i) {
    const Time start = first.add(std::chrono::minutes(47 * i));
    out.push_back({.id = i + 1,
                   .companyID = 1,
                   .companyName = i % 2 ? "Nólsoy; \"ð\"" : "Acme",
                   .assignmentID = 1,
                   .assignmentName = "Web shop",
                   .taskID = 1,
                   .taskLabel = "1 - Design",
                   .start = start,
                   .end = start.add(std::chrono::minutes(15 + i % 100)),
                   .note = i % 3 ? "=SUM(A1)" : "line one\nline two",
                   .rate = exact::fromDouble(i % 4 ? 800 : 612.5),
                   .invoiceNumber = i % 5 ? "" : "2025-03-05_1"});
  }
  return out;
}

class ReportExportsTest : public ::testing::Test {
 protected:
  ReportExportsTest()
      : clock(fromLocal(2025, 3, 5, 10, 30, 0)),
        server(Config{}, std::make_unique<ScriptedStore>(script), sink(infoLines), sink(errorLines), clock.now(),
               clock) {}

  // The returned logger keeps a reference to lines, which must therefore outlive it. The mutex
  // keeps lines logged from different threads from corrupting the vector.
  Logger sink(std::vector<std::string>& lines) {
    return Logger(
        [this, &lines](std::string_view line) {
          std::lock_guard lock(mu);
          lines.emplace_back(line);
        },
        "LOG\t", true, clock);
  }

  // Calls the export handler directly on a request built here. A streamed answer comes back with
  // its stream still unread, for pump to drain. The check is an EXPECT because a fatal gtest
  // assertion cannot be used in a function that returns a value.
  http::Response get(const std::string& target) {
    http::Request r;
    EXPECT_TRUE(http::makeRequest("GET", target, {}, "", r));
    http::Response w;
    server.handleMonthExport(w, r);
    return w;
  }

  // Every chunk of the stream until it ends; `last` is how it ended.
  static std::string pump(http::Response& w, http::StreamStep& last, std::size_t& chunks) {
    std::string body;
    std::string chunk;
    chunks = 0;
    // Anything but More ends the loop, and a chunk filled in by that last step is not added: the
    // body is made only of what came with More.
    while ((last = w.stream(chunk)) == http::StreamStep::More) {
      EXPECT_FALSE(chunk.empty());
      body += chunk;
      ++chunks;
    }
    return body;
  }

  // The file as the writer makes it whole.
  static std::string wholeFile(const std::vector<reports::ReportSession>& list, char separator) {
    std::string out;
    // The comma expression appends the chunk and then returns true, telling the writer to go on.
    // The rounding rule is taken from a default Config, the same as the server's, or the two files
    // could differ in their hours.
    reports::CsvWriter csv([&out](std::string_view chunk) { return out.append(chunk), true; },
                           {.separator = separator, .rule = Config{}.Rounding});
    for (const reports::ReportSession& s : list) csv.add(s);
    csv.finish();
    return out;
  }

  // Order matters from here on: server comes last, so it is built after and destroyed before the
  // script its store refers to and the mutex and vectors its loggers write to.
  std::mutex mu;
  std::vector<std::string> infoLines, errorLines;
  Script script;
  ManualClock clock;
  Server server;
};

TEST_F(ReportExportsTest, TheStreamedFileIsTheWholeFileChunkByChunk) {
  // An empty sep is expected to give the comma, as the choice of separator for wholeFile below
  // shows.
  for (const char* sep : {"", ";"}) {
    SCOPED_TRACE(sep);
    // Also sets batchesAsked back to 0, which would otherwise carry over from the first separator.
    script = Script{};
    script.sessions = sessions(3000);
    script.count = 3000;
    http::Response w = get(std::string("/month/export.csv?month=2025-03&sep=") + sep);
    EXPECT_EQ(w.status, 200);
    EXPECT_EQ(w.header("Content-Type"), "text/csv; charset=utf-8");
    EXPECT_EQ(w.header("Content-Disposition"), "attachment; filename=\"hours_month_2025-03.csv\"");
    ASSERT_TRUE(w.stream);
    EXPECT_TRUE(w.body.empty());
    http::StreamStep last{};
    std::size_t chunks = 0;
    const std::string body = pump(w, last, chunks);
    EXPECT_EQ(last, http::StreamStep::Done);
    EXPECT_EQ(body, wholeFile(script.sessions, *sep ? ';' : ','));
    EXPECT_GT(chunks, 3u) << "several chunks, none holding the whole file";
    // This bounds the average chunk, not each one: the total divided by the number of chunks may
    // exceed kChunkBytes by 4096 at most.
    EXPECT_LE(body.size() / chunks, reports::CsvWriter::kChunkBytes + 4096);
  }
}

TEST_F(ReportExportsTest, TheCapAndEarlyFailuresAreAnsweredBeforeAnyByte) {
  struct Case {
    const char* name;
    Error openFails;
    int64_t count;
    int failingBatch;
    int status;
    const char* text;
  };
  // 200'001 is the smallest count above the cap of 200000 named in the answer. In the last case
  // the reader opens and its first next() fails, so a 500 is possible only if a batch is fetched
  // before the status is settled.
  const Case cases[] = {
      {"over the cap", {}, 200'001, -1, 422, "This range holds more than 200000 sessions: export a shorter one.\n"},
      {"open fails", Error::New("Could not read: disk I/O error"), 0, -1, 500, "Could not read: disk I/O error\n"},
      {"first batch fails", {}, 10, 0, 500, "Could not read: disk I/O error\n"},
  };
  for (const Case& c : cases) {
    for (const char* format : {"csv", "xlsx"}) {
      SCOPED_TRACE(std::string(c.name) + " " + format);
      script = Script{};
      script.openFails = c.openFails;
      script.count = c.count;
      script.sessions = sessions(10);
      script.failingBatch = c.failingBatch;
      const http::Response w = get(std::string("/month/export.") + format + "?month=2025-03");
      EXPECT_EQ(w.status, c.status);
      EXPECT_EQ(w.body, c.text);
      EXPECT_FALSE(w.stream);
      // Without this header a browser shows the error text instead of saving it as an export file.
      EXPECT_EQ(w.header("Content-Disposition"), "");
      if (c.status == 422) {
        EXPECT_EQ(script.batchesAsked, 0) << "not a session read past the count";
      }
    }
  }
}

TEST_F(ReportExportsTest, AFailureMidwayEndsTheStreamAndIsLogged) {
  script.sessions = sessions(3000);
  script.count = 3000;
  // Three batches succeed and the fourth fails, by which time the 200 and its headers have been
  // handed back. The failure can then show only as the stream's last step and in the log.
  script.failingBatch = 3;
  http::Response w = get("/month/export.csv?month=2025-03");
  ASSERT_EQ(w.status, 200);
  ASSERT_TRUE(w.stream);
  http::StreamStep last{};
  std::size_t chunks = 0;
  const std::string body = pump(w, last, chunks);
  EXPECT_EQ(last, http::StreamStep::Failed);
  EXPECT_FALSE(body.empty());
  EXPECT_EQ(wholeFile(script.sessions, ',').compare(0, body.size(), body), 0) << "what went out is the file's start";
  ASSERT_EQ(errorLines.size(), 1u);
  // The logged byte count must equal what pump collected, so the line tells exactly where the file
  // was cut.
  EXPECT_NE(errorLines[0].find("export hours_month_2025-03.csv: Could not read: disk I/O error after " +
                               std::to_string(body.size()) + " bytes"),
            std::string::npos)
      << errorLines[0];
}

// A span of months: from the first of `month` to the end of `through`; a
// `through` before `month` or unreadable is the one month.
TEST_F(ReportExportsTest, ASpanOfMonthsReadsFromTheFirstToTheLastAndNamesItsFile) {
  struct Case {
    const char* query;
    reports::YearMonth first, last;
    const char* name;
  };
  // The second span crosses a year end. A span of one month, whether asked for or fallen back to,
  // puts a single month in the file name.
  const Case cases[] = {
      {"month=2025-01&through=2025-06", {2025, 1}, {2025, 6}, "hours_month_2025-01_2025-06.csv"},
      {"month=2025-11&through=2026-02", {2025, 11}, {2026, 2}, "hours_month_2025-11_2026-02.csv"},
      {"month=2025-01&through=2025-01", {2025, 1}, {2025, 1}, "hours_month_2025-01.csv"},
      {"month=2025-01&through=2024-12", {2025, 1}, {2025, 1}, "hours_month_2025-01.csv"},
      {"month=2025-01&through=x", {2025, 1}, {2025, 1}, "hours_month_2025-01.csv"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    // With no sessions and a count of 0 the answer must still carry a file name, and the store is
    // still asked for the range.
    script = Script{};
    const http::Response w = get(std::string("/month/export.csv?") + c.query);
    EXPECT_EQ(w.header("Content-Disposition"), std::string("attachment; filename=\"") + c.name + "\"");
    EXPECT_EQ(script.asked.From.wall(), reports::monthRange(c.first).from.wall());
    // The end comes from the last month's own range: for January through June, the start is
    // January's and the end is June's.
    EXPECT_EQ(script.asked.To.wall(), reports::monthRange(c.last).to.wall());
  }
}

}  // namespace
}  // namespace brindlow
