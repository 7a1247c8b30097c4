// The template functions, the parsed template set and rendering.
//
// Templates are mustache files under templates/, embedded in the executable
// and parsed once at start. Mustache computes nothing, so the view code
// formats every figure with the functions below before rendering.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <kainjow/mustache.hpp>

#include "embedded.h"
#include "error.h"
#include "money.h"
#include "clock.h"
#include "render_cache.h"

namespace brindlow {

namespace mustache = kainjow::mustache;

// Minutes as the hours an invoice bills for them: 90 -> 1.50.
std::string hours(double minutes);
// "07 Mar".
std::string datef(const Time& t);
std::string datef(const LocalTime& l);
// "Fri 7 Mar", and "Fri 7 Mar 2025" when the year is not `thisYear`.
std::string dayf(const LocalTime& l, int thisYear);
// The local year at `now`. Read from the zone only when `now` is outside
// the year this thread last read: the conversion takes the C library's zone
// lock, which every request thread wants.
int localYear(const Time& now);
// The local date as days since 1970-01-01, to count the calendar days from
// one time to another.
int64_t dayNumber(const LocalTime& l);
// "09:05" (seconds cut off).
std::string hm(const Time& t);
std::string hm(const LocalTime& l);
// hm, or empty text when absent.
std::string hmp(const std::optional<Time>& t);
// hm, or "running…" when absent.
std::string timef(const std::optional<Time>& t);
// "14-03-2025".
std::string dateInput(const Time& t);
// Today's date in the dateInput form.
std::string today(const Clock& clock = systemClock());
// "2025-03-14T09:26:53+01:00", or "...Z" at offset zero.
std::string rfc3339(const Time& t);

// A mustache list filled in place. kainjow's push_back copies the item, every
// text and map in it included, and its vector copies all items again each
// time it grows (an item's move may throw); here items are moved into room
// reserved up front.
//
//   TemplateList rows(v.Tasks.size());
//   for (...) { mustache::data row; row["ID"] = ...; rows.add(std::move(row)); }
//   d["Tasks"] = std::move(rows).data();
class TemplateList {
 public:
  explicit TemplateList(size_t count);
  void add(mustache::data&& item);
  mustache::data data() &&;

 private:
  mustache::data list_{mustache::data::type::list};
};

// One row of a list that is rendered with a template of its own: the texts
// and flags its template shows, by name. The row's key holds every one of
// them, so two rows with the same key render to the same HTML (the row's
// template sees nothing else). The texts are kept in the key only.
//
//   TemplateRow row(2);
//   row.text("ID", num(t.ID)).flag("Editing", t.ID == v.EditingTaskID);
class TemplateRow {
 public:
  // Room for `fields` fields of about 24 bytes each.
  explicit TemplateRow(size_t fields = 0);
  // `name` must outlive the row (a literal).
  TemplateRow& text(std::string_view name, std::string_view value);
  TemplateRow& flag(std::string_view name, bool on);
  const std::string& key() const { return key_; }
  mustache::data data() const;
  // A field by name, for rows written as HTML without their template
  // (main_rows_html.h): the text (empty when missing), or whether the flag
  // is set.
  std::string_view textOf(std::string_view name) const;
  bool flagOf(std::string_view name) const;

 private:
  struct Field {
    std::string_view name;
    uint32_t at = 0;    // the text's place in key_
    uint32_t size = 0;  // its length; for a flag, 1 when set
    bool isFlag = false;
  };
  std::vector<Field> fields_;
  std::string key_;
};

// A text for the template data, moved in: kainjow copies every text it is
// given, which for a fragment of finished HTML is a large copy.
mustache::data templateText(std::string&& text);

// Long fragments of finished HTML for a template's {{{Name}}} tags, put in
// after rendering: the engine copies a text through its line buffer and
// out again, some copies of a megabyte for the week page's grid. The
// template gets a marker in each one's place, text that no form or file
// brings in (a NUL and a number drawn when the program starts).
//
//   d["GridRows"] = spliceMarker("GridRows");
//   tmpl->render("week_page", d, body);
//   spliceFragments(body, {{"GridRows", std::move(rows)}});
//
// A fragment can instead be written where it goes, a part at a time:
// `write(out, next)` appends its part from `next` on (0 at first), moves
// `next` past it and says whether the fragment is complete. Spliced whole,
// its parts follow each other at once; streamed (page_stream.h), each chunk
// of the answer takes the parts that fit, so a megabyte of rows is never
// built apart and copied in, each of its pages faulted in twice.
struct Fragment {
  std::string_view name;
  std::string html = {};
  std::function<bool(std::string& out, size_t& next)> write = {};
};
std::string spliceMarker(std::string_view name);
// Puts each fragment wherever its marker is in `out` (nowhere when a
// section left its tag out), and into the fragments put in: the page's
// shell, the page's fragment and its long tables become one text at once.
void spliceFragments(std::string& out, std::span<const Fragment> fragments);

// kainjow's HTML escape (& < > " ' as &amp; &lt; &gt; &quot; &apos;), the
// same output, but copying the runs between those characters at once
// instead of one character at a time (http::escapeHtmlWith).
std::string templateEscape(const std::string& text);

// The parsed template set; rendering is safe from several threads at once.
// Partials ("{{> name}}") are refused when parsing, since the engine would
// parse them again on every render: a page that includes a fragment gets it
// rendered beforehand and passed in as an unescaped variable ("{{{main}}}").
class Templates {
 public:
  // Parses every embedded templates/*.html; the template's name is the file
  // name without ".html".
  static Result<std::shared_ptr<const Templates>> parse();
  // The same over the given files (tests hand in their own).
  static Result<std::shared_ptr<const Templates>> parse(
      std::span<const embedded::File> files);

  // Renders template `name` with `data` into `out`; an error for an unknown
  // name or a failing render.
  Error render(std::string_view name, const mustache::data& data,
                           std::string& out) const;

  // Renders every row with template `name`, one after the other, onto
  // `out`. The HTML of each row is kept in `cache` by the row's key and
  // reused: between two requests most rows of a screen stay as they were.
  Error renderRows(std::string_view name, std::span<const TemplateRow> rows, std::string& out,
                   RenderCache& cache) const;

 private:
  // The engine writes into a template while rendering it, so each thread
  // renders its own copies of these (see templates.cpp); these stay untouched.
  std::map<std::string, mustache::mustache, std::less<>> parsed_;
  uint64_t id_ = 0;  // tells the thread-local copies which set they came from
};

}  // namespace brindlow
