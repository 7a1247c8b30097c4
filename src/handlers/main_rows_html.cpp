/*
 * Appends task and session rows to the caller's string, leaving in place what it already holds.
 * Every choice was made when the row was built: the code here only branches on flags and places
 * texts. Each public function reserves room, then passes its rows in order to an appender, which
 * wraps one row in a RowWriter and alternates literal markup with named fields. The names must
 * match those given in mainTaskRows and sessionRows.
 */
#include "handlers/main_rows_html.h"

#include "http/html_escape.h"

namespace brindlow {
namespace {

// One row's fields onto `out`: the row's texts escaped as templateEscape
// does, the literal markup between them as it is.
class RowWriter {
 public:
  // Holds references only, so the string and the row must outlive the writer.
  RowWriter(std::string& out, const TemplateRow& row) : out_(out), row_(row) {}
  // Appends without escaping, so it is for literals; a field's value has to go through text().
  RowWriter& operator<<(const char* markup) {
    out_ += markup;
    return *this;
  }
  // {{name}}
  RowWriter& text(std::string_view name) {
    // Quotes must be escaped because fields also land inside double-quoted attributes. StartVals
    // is JSON: its {"task_id":7} goes out as {&quot;task_id&quot;:7}, and the browser turns it
    // back before a script reads the attribute.
    http::appendEscapedHtmlWith(out_, row_.textOf(name), "&quot;", "&apos;");
    return *this;
  }
  bool flag(std::string_view name) const { return row_.flagOf(name); }

 private:
  std::string& out_;
  const TemplateRow& row_;
};

void appendTaskRow(std::string& out, const TemplateRow& row) {
  RowWriter w(out, row);
  w << "<div class=\"task\" id=\"task-";
  w.text("ID") << "\">\n";
  // The edit form takes the place of the whole row content. This branch closes the row's div
  // itself and returns, so no start control, Edit, Delete or dialog follows.
  if (w.flag("Editing")) {
    w << "<form class=\"inline\" hx-post=\"/tasks/";
    w.text("ID") << "\" hx-target=\"#main\" data-focus-next=\"edit-task-";
    w.text("ID") << "\">\n<input type=\"hidden\" name=\"company_id\" value=\"";
    w.text("CompanyID") << "\">\n<input type=\"hidden\" name=\"assignment_id\" value=\"";
    w.text("AssignmentID") << "\">\n<span class=\"muted\">";
    w.text("Number") << " -</span>\n<input type=\"text\" name=\"name\" value=\"";
    w.text("EditName") << "\" aria-label=\"Task name\" autofocus>\n<button type=\"submit\">Save</button>\n"
                          "<button type=\"button\" class=\"cancel\" hx-get=\"/main?";
    w.text("CA") << "\" hx-target=\"#main\" data-focus-next=\"edit-task-";
    w.text("ID") << "\">Cancel</button>\n</form>\n\n</div>\n";
    return;
  }
  // This newline and the two bare ones below stand outside the conditions: they are written
  // whichever start control shows.
  w << "\n";
  if (w.flag("CanStart")) {
    w << "<button class=\"go\" id=\"start-task-";
    w.text("ID") << "\" hx-post=\"/sessions/start\" hx-target=\"#main\" hx-vals=\"";
    w.text("StartVals") << "\" aria-label=\"Start ";
    w.text("Number") << " - ";
    w.text("Name") << "\" data-focus-next=\"stop-timer\">\u25b6 Start</button>\n";
  }
  w << "\n";
  if (w.flag("RunningHere")) w << "<span class=\"go-badge\">\u25cf running</span>\n";
  w << "\n";
  // The disabled button carries no id and no hx-post, so it has nothing to send.
  if (w.flag("Blocked")) {
    w << "<button class=\"go\" disabled title=\"Stop the running timer first\" aria-label=\"Start ";
    w.text("Number") << " - ";
    w.text("Name") << " (stop the running timer first)\">\u25b6 Start</button>\n";
  }
  w << "<span class=\"pick\">";
  w.text("Number") << " - ";
  w.text("Name") << " <span class=\"muted\">(";
  w.text("Hours") << " hrs)</span></span>\n<button id=\"edit-task-";
  w.text("ID") << "\" hx-get=\"/tasks/";
  w.text("ID") << "/edit?";
  w.text("CA") << "\" hx-target=\"#main\" aria-label=\"Edit task ";
  w.text("Number") << " - ";
  // The ids tie the pieces together: for task 7 the button's data-opens-dialog and the dialog's id
  // are both confirm-task-7, and aria-labelledby names the paragraph confirm-task-7-text. Change
  // one and its partner must change too.
  w.text("Name") << "\">Edit</button>\n<button type=\"button\" id=\"delete-task-";
  w.text("ID") << "\" data-opens-dialog=\"confirm-task-";
  w.text("ID") << "\" aria-haspopup=\"dialog\" aria-label=\"Delete task ";
  w.text("Number") << " - ";
  w.text("Name") << "\">Delete</button>\n<dialog id=\"confirm-task-";
  w.text("ID") << "\" class=\"confirm\" aria-labelledby=\"confirm-task-";
  w.text("ID") << "-text\">\n<p id=\"confirm-task-";
  w.text("ID") << "-text\">Delete this task? You must remove its work sessions first. This cannot be undone.</p>\n"
                  "<button hx-post=\"/tasks/";
  w.text("ID") << "/delete?";
  w.text("CA") << "\" hx-target=\"#main\" data-focus-next=\"new-task\">Yes, delete</button>\n"
                  "<button type=\"button\" class=\"cancel\" data-closes-dialog>Cancel</button>\n</dialog>\n</div>\n";
}

void appendSessionRow(std::string& out, const TemplateRow& row) {
  RowWriter w(out, row);
  // The day's heading is a table row of its own before its first session. One th, one td and a td
  // spanning two columns make four, matching the four cells of a session row.
  if (w.flag("DayStart")) {
    w << "<tr class=\"day\">\n<th scope=\"rowgroup\">";
    w.text("Day") << "</th>\n<td class=\"day-hours\">";
    w.text("DayHours") << "</td>\n<td colspan=\"2\"></td>\n</tr>\n";
  } else {
    w << "\n";
  }
  // Read once for two uses: the row's active class here and leaving out Delete at the end.
  const bool open = w.flag("Open");
  w << "<tr id=\"session-";
  w.text("ID") << (open ? "\" tabindex=\"-1\" class=\"active\">\n<td>" : "\" tabindex=\"-1\">\n<td>");
  w.text("Start") << "\u2013";
  w.text("End");
  // A session that starts on Friday at 23:00 and ends on Saturday at 01:00 shows +1 after its end
  // time, with the end day in the title.
  if (w.flag("EndsLater")) {
    w << " <span class=\"later-day\" title=\"Ends ";
    w.text("EndDay") << "\">+";
    w.text("LaterDays") << "</span>";
  }
  w << "</td>\n<td>";
  w.text("Hours") << "</td>\n<td>";
  w.text("TaskDescription");
  if (w.flag("HasNote")) {
    w << "<div class=\"session-note\">";
    w.text("Note") << "</div>";
  }
  w << "</td>\n<td class=\"row-actions\">\n";
  w << (w.flag("Billed") ? "<span class=\"muted\" title=\"On an invoice: cancel the invoice to change it\">billed</span>\n"
                         : "\n");
  w << "<button id=\"edit-session-";
  w.text("ID") << "\" hx-get=\"/sessions/";
  w.text("ID") << "/edit?";
  w.text("CA") << "\" hx-target=\"#main\" aria-label=\"Edit session ";
  w.text("Label") << "\">Edit</button>\n";
  // A session still running gets a bare newline where the Delete button and its dialog would
  // stand.
  if (open) {
    w << "\n";
  } else {
    w << "<button type=\"button\" id=\"delete-session-";
    w.text("ID") << "\" data-opens-dialog=\"confirm-session-";
    w.text("ID") << "\" aria-haspopup=\"dialog\" aria-label=\"Delete session ";
    w.text("Label") << "\">Delete</button>\n<dialog id=\"confirm-session-";
    w.text("ID") << "\" class=\"confirm\" aria-labelledby=\"confirm-session-";
    w.text("ID") << "-text\">\n<p id=\"confirm-session-";
    w.text("ID") << "-text\">Delete the work session of ";
    w.text("Label") << "? This cannot be undone.</p>\n<button hx-post=\"/sessions/";
    w.text("ID") << "/delete?";
    w.text("CA") << "\" hx-target=\"#main\" data-focus-next=\"sessions\">Yes, delete</button>\n"
                    "<button type=\"button\" class=\"cancel\" data-closes-dialog>Cancel</button>\n</dialog>\n";
  }
  w << "</td>\n</tr>\n";
}

}  // namespace

void appendTaskRowsHtml(std::string& out, std::span<const TemplateRow> rows) {
  // A row is some 1,300 bytes: room for them all at once.
  out.reserve(out.size() + rows.size() * 1536);
  for (const TemplateRow& row : rows) appendTaskRow(out, row);
}

void appendSessionRowsHtml(std::string& out, std::span<const TemplateRow> rows) {
  // reserve takes a total, hence the size already there is added: 40 rows ask for 51,200 bytes
  // more. It is only an estimate, and rows with long notes simply make the string grow further.
  out.reserve(out.size() + rows.size() * 1280);
  for (const TemplateRow& row : rows) appendSessionRow(out, row);
}

}  // namespace brindlow
