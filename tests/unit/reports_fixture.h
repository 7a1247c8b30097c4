// Sessions for the report tests, written the way a person reads them: local
// clock times in the zone the test sets.
//
//   InZone copenhagen("Europe/Copenhagen");
//   ReportSession s = session(webShop, design, local(2025, 3, 29, 23, 0), local(2025, 3, 30, 1, 0));
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <string>

#include "clock.h"
#include "exact_figures.h"
#include "reports/report_session.h"

namespace brindlow::reports::testing {

// Sets TZ for the life of the object and puts the old value back.
class InZone {
 public:
  explicit InZone(const char* tz) {
    if (const char* was = std::getenv("TZ")) {
      had_ = true;
      saved_ = was;
    }
    setenv("TZ", tz, 1);
    tzset();
  }
  ~InZone() {
    if (had_) {
      setenv("TZ", saved_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  InZone(const InZone&) = delete;
  InZone& operator=(const InZone&) = delete;

 private:
  bool had_ = false;
  std::string saved_;
};

// A local wall-clock time that happens once.
inline Time local(int year, int month, int day, int hour, int minute) {
  return fromLocal(year, month, day, hour, minute, 0);
}

// An instant by its Unix seconds, for clock times that happen twice.
inline Time unixTime(int64_t seconds) { return Time(Time::WallClock::time_point(std::chrono::seconds(seconds))); }

// Who the work was for: the fields a session copies from its task.
struct Work {
  int64_t companyID;
  const char* companyName;
  int64_t assignmentID;
  const char* assignmentName;
  int64_t taskID;
  const char* taskLabel;
  const char* rate;
};

inline ReportSession session(const Work& w, Time start, Time end, const char* invoiceNumber = "",
                             const char* note = "") {
  static int64_t nextID = 1;
  ReportSession s;
  s.id = nextID++;
  s.companyID = w.companyID;
  s.companyName = w.companyName;
  s.assignmentID = w.assignmentID;
  s.assignmentName = w.assignmentName;
  s.taskID = w.taskID;
  s.taskLabel = w.taskLabel;
  s.start = start;
  s.end = end;
  s.note = note;
  s.rate = exact::dec(w.rate);
  s.invoiceNumber = invoiceNumber;
  return s;
}

}  // namespace brindlow::reports::testing
