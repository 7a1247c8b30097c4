// The task and session rows of the main screen as finished HTML, written
// straight from their fields (mainTaskRows, sessionRows): every timer start
// and stop answers with the screen, and through the template engine and the
// cache of rendered rows its 60 rows took a key, a lookup and a copy each.
//
//   std::string tasks;
//   appendTaskRowsHtml(tasks, mainTaskRows(v));   // {{{TaskRows}}}, spliced in
//
// The markup is that of templates/main_task_row.html and
// templates/main_session_row.html as the engine renders them (the blank
// lines their section tags leave included), each text escaped as the
// templates escape it; main_rows_html_test holds the two to the same bytes.
// A task row shows exactly one of its three start controls (CanStart,
// RunningHere, Blocked), as mainTaskRows makes them.
#pragma once

#include <span>
#include <string>

#include "templates.h"

namespace brindlow {

void appendTaskRowsHtml(std::string& out, std::span<const TemplateRow> rows);
void appendSessionRowsHtml(std::string& out, std::span<const TemplateRow> rows);

}  // namespace brindlow
