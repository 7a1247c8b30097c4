// The main screen's task and session rows written as HTML are the bytes
// their templates render, in every state a row takes and with texts that
// need escaping.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "handlers/main_rows_html.h"
#include "templates.h"

namespace brindlow {
namespace {

// Texts with every character the templates escape, and non-ASCII.
const std::string kName = "Design & <Build> \"one\" 'two' Ó";

std::string rendered(const char* name, const TemplateRow& row) {
  static const auto set = Templates::parse();
  EXPECT_TRUE(set.ok()) << set.error().text();
  std::string out;
  if (set.ok()) {
    const Error err = set.value()->render(name, row.data(), out);
    EXPECT_FALSE(err) << err.text();
  }
  return out;
}

// A row shows exactly one of its three start controls (mainTaskRows),
// with its rename form open or not.
TEST(MainRowsHtml, TaskRowsAreTheirTemplatesBytesInEveryState) {
  const char* const flags[] = {"Editing", "CanStart", "RunningHere", "Blocked"};
  for (unsigned bits : {2u, 4u, 8u, 3u, 5u, 9u}) {
    TemplateRow row(13);
    row.text("ID", "7").text("Number", "3").text("Name", kName).text("EditName", "typed <b>&")
        .text("Hours", "12.50").text("CompanyID", "1").text("AssignmentID", "2")
        .text("CA", "company_id=1&assignment_id=2")
        .text("StartVals", R"({"company_id":1,"assignment_id":2,"task_id":7})");
    for (unsigned f = 0; f < 4; ++f) row.flag(flags[f], (bits >> f) & 1);
    std::string html;
    appendTaskRowsHtml(html, std::vector<TemplateRow>{row});
    EXPECT_EQ(html, rendered("main_task_row", row)) << "flags " << bits;
  }
}

TEST(MainRowsHtml, SessionRowsAreTheirTemplatesBytesUnderEveryFlag) {
  const char* const flags[] = {"DayStart", "EndsLater", "HasNote", "Open", "Billed"};
  for (unsigned bits = 0; bits < 32; ++bits) {
    TemplateRow row(16);
    row.text("ID", "42").text("Label", "Fri 19 Dec 09:00").text("Day", "Fri 19 Dec").text("DayHours", "7.25")
        .text("Start", "09:00").text("End", "01:30 (2nd)").text("LaterDays", "1").text("EndDay", "Sat 20 Dec")
        .text("Hours", "16.50").text("TaskDescription", "3 - " + kName).text("Note", "a <note> & \"more\"\nline 2")
        .text("CA", "company_id=1&assignment_id=2");
    for (unsigned f = 0; f < 5; ++f) row.flag(flags[f], (bits >> f) & 1);
    std::string html;
    appendSessionRowsHtml(html, std::vector<TemplateRow>{row});
    EXPECT_EQ(html, rendered("main_session_row", row)) << "flags " << bits;
  }
}

// Rows follow each other without anything between them, after what `out`
// already holds.
TEST(MainRowsHtml, RowsAreAppendedOneAfterTheOther) {
  TemplateRow first(2);
  first.text("ID", "1").flag("DayStart", true);
  TemplateRow second(2);
  second.text("ID", "2").flag("Open", true);
  std::string html = "before|";
  appendSessionRowsHtml(html, std::vector<TemplateRow>{first, second});
  EXPECT_EQ(html, "before|" + rendered("main_session_row", first) + rendered("main_session_row", second));
}

}  // namespace
}  // namespace brindlow
