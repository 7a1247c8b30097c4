/*
 * Checks how pages are made, from formatting single values to rendering whole lists. Date helpers
 * read the process's time zone, so the tests that depend on it set it first. Template sets are
 * parsed from small files written in the tests; a set renders data into a string, and
 * spliceFragments then replaces the markers left in that string with finished HTML. Rows can also
 * be rendered through a RenderCache, which may change how often a row is rendered but not the
 * output. The last tests share one set, and one cache, between threads.
 */
#include "templates.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

namespace brindlow {
namespace {

// POSIX zone rules, so the tests need no time zone database.
void setZone(const char* tz) {
  // The 1 overwrites a zone already set, and tzset makes the C library take it up. The zone
  // belongs to the whole process and is not put back, so a test must not count on the one it
  // finds. In these rules the sign is reversed: CET-1 is one hour ahead of UTC.
  setenv("TZ", tz, 1);
  tzset();
}

TEST(TemplateFunctionsTest, Hours) {
  struct Case {
    double minutes;
    const char* expected;
  };
  // Minutes are divided by 60 and shown with two decimals: 20 minutes is 0.333 hours and gives
  // 0.33.
  constexpr Case kCases[] = {{0, "0.00"}, {45, "0.75"}, {90, "1.50"}, {20, "0.33"}, {600, "10.00"}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.minutes);
    EXPECT_EQ(hours(c.minutes), c.expected);
  }
}

TEST(TemplateFunctionsTest, LocalDatesAndClockTimes) {
  // Summer time runs from the last Sunday in March to the last Sunday in October. This must come
  // before the table, because fromLocal turns its local times into instants as the table is built.
  setZone("CET-1CEST,M3.5.0,M10.5.0/3");
  struct Case {
    Time t;
    const char* datef;
    const char* hm;
    const char* dateInput;
  };
  const Case kCases[] = {
      {fromLocal(2025, 3, 7, 9, 5, 0), "07 Mar", "09:05", "07-03-2025"},
      {fromLocal(2025, 12, 1, 17, 30, 0), "01 Dec", "17:30", "01-12-2025"},
      {fromLocal(2025, 1, 31, 0, 7, 59), "31 Jan", "00:07", "31-01-2025"},  // seconds cut off
      {fromLocal(2024, 2, 29, 23, 59, 59), "29 Feb", "23:59", "29-02-2024"},
      {fromLocal(2025, 7, 14, 12, 0, 0), "14 Jul", "12:00", "14-07-2025"},  // summer time
      {fromLocal(2099, 5, 6, 1, 2, 3), "06 May", "01:02", "06-05-2099"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.dateInput);
    EXPECT_EQ(datef(c.t), c.datef);
    EXPECT_EQ(hm(c.t), c.hm);
    EXPECT_EQ(dateInput(c.t), c.dateInput);
  }
  // Fractions of a second never carry into the minute.
  EXPECT_EQ(hm(fromLocal(2025, 3, 7, 9, 5, 59).add(std::chrono::milliseconds(999))), "09:05");
}

// Weekday, day without a leading zero, month; the year when it is not this
// one. dayNumber counts calendar days, so "+1" is the next date.
TEST(TemplateFunctionsTest, DayHeadingsAndCalendarDays) {
  // The current year is passed in, so the headings depend on no clock.
  struct Case {
    LocalTime day;
    int thisYear;
    const char* dayf;
  };
  // No weekday is given, so dayf has to work it out from the date. The dates include a leap day,
  // and 1 March 2100, which follows a century year without one.
  const Case kCases[] = {
      {{.year = 2026, .month = 12, .day = 18}, 2026, "Fri 18 Dec"},
      {{.year = 2025, .month = 12, .day = 19}, 2026, "Fri 19 Dec 2025"},
      {{.year = 2025, .month = 3, .day = 7}, 2025, "Fri 7 Mar"},
      {{.year = 2024, .month = 2, .day = 29}, 2024, "Thu 29 Feb"},
      {{.year = 2000, .month = 1, .day = 1}, 2025, "Sat 1 Jan 2000"},
      {{.year = 2025, .month = 3, .day = 2}, 2025, "Sun 2 Mar"},
      {{.year = 2100, .month = 3, .day = 1}, 2025, "Mon 1 Mar 2100"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.dayf);
    EXPECT_EQ(dayf(c.day, c.thisYear), c.dayf);
  }
  // Day 0 is 1 January 1970; the other checks compare differences only.
  EXPECT_EQ(dayNumber({.year = 1970, .month = 1, .day = 1}), 0);
  EXPECT_EQ(dayNumber({.year = 2025, .month = 3, .day = 1}) - dayNumber({.year = 2025, .month = 2, .day = 28}), 1);
  EXPECT_EQ(dayNumber({.year = 2025, .month = 1, .day = 1}) - dayNumber({.year = 2024, .month = 12, .day = 31}), 1);
  // 2024 has a 29 February in between, so the step is 2, where the same dates in 2025 would give
  // 1.
  EXPECT_EQ(dayNumber({.year = 2024, .month = 3, .day = 1}) - dayNumber({.year = 2024, .month = 2, .day = 28}), 2);
}

TEST(TemplateFunctionsTest, OptionalTimes) {
  setZone("UTC0");
  const Time t = fromLocal(2025, 3, 14, 9, 26, 53);
  EXPECT_EQ(hmp(t), "09:26");
  // A missing time is blank in one helper and shown as still running in the other, so they cannot
  // be swapped in a template.
  EXPECT_EQ(hmp(std::nullopt), "");
  EXPECT_EQ(timef(t), "09:26");
  EXPECT_EQ(timef(std::nullopt), "running\xE2\x80\xA6");  // one ellipsis character
}

TEST(TemplateFunctionsTest, TodayReadsTheGivenClock) {
  setZone("CET-1");
  // 23:59 local time is 22:59 UTC. One minute later only the local date has changed, so a date
  // taken in UTC would fail the second check.
  ManualClock clock(fromLocal(2025, 3, 14, 23, 59, 0));
  EXPECT_EQ(today(clock), "14-03-2025");
  clock.advance(std::chrono::minutes(1));
  EXPECT_EQ(today(clock), "15-03-2025");
}

TEST(TemplateFunctionsTest, Rfc3339) {
  // 2025-03-14 08:26:53.75 UTC.
  const Time t = Time(Time::WallClock::from_time_t(1741940813)).add(std::chrono::milliseconds(750));
  struct Case {
    const char* tz;
    const char* expected;
  };
  // The signs are opposite to those in the output: EST+5 lies west and prints -05:00. Half-hour
  // zones check the minutes of the offset, as in 08:26 less 3:30 giving 04:56. UTC prints Z rather
  // than +00:00.
  constexpr Case kCases[] = {
      {"UTC0", "2025-03-14T08:26:53Z"},
      {"CET-1", "2025-03-14T09:26:53+01:00"},
      {"EST+5", "2025-03-14T03:26:53-05:00"},
      {"IST-5:30", "2025-03-14T13:56:53+05:30"},
      {"NST+3:30", "2025-03-14T04:56:53-03:30"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.tz);
    // Only the zone changes between the cases; the instant stays the same.
    setZone(c.tz);
    EXPECT_EQ(rfc3339(t), c.expected);
  }
}

// Templates over files of the test's own.
class TemplatesTest : public ::testing::Test {
 protected:
  // Uses EXPECT because ASSERT returns without a value and cannot stand in a function that returns
  // one.
  std::shared_ptr<const Templates> parse(std::vector<embedded::File> files) {
    auto r = Templates::parse(files);
    EXPECT_TRUE(r.ok()) << r.error().text();
    return r.value();
  }
  // The returned error counts as true when rendering failed, so EXPECT_FALSE means success.
  static std::string render(const Templates& t, std::string_view name, const mustache::data& d) {
    std::string out;
    const auto err = t.render(name, d, out);
    EXPECT_FALSE(err) << err.text();
    return out;
  }
};

TEST_F(TemplatesTest, NamesComeFromTheFileNames) {
  // The text file holds an unclosed section. The set still parses, which shows that only files
  // ending in .html are read as templates.
  auto set = parse({{"a.html", "A {{x}}"}, {"b_form.html", "B {{x}}"}, {"notes.txt", "{{#broken"}});
  mustache::data d;
  d.set("x", "1");
  EXPECT_EQ(render(*set, "a", d), "A 1");
  EXPECT_EQ(render(*set, "b_form", d), "B 1");
  std::string out;
  const auto err = set->render("notes", d, out);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.text(), "no template named \"notes\"");
}

TEST_F(TemplatesTest, EscapesRecordTexts) {
  // Double braces escape the value, in an attribute as well as in text, while triple braces put it
  // in as it is.
  auto set = parse({{"t.html", R"(<p title="{{v}}">{{v}}</p>{{{raw}}})"}});
  mustache::data d;
  d.set("v", R"(<b>Tom & "Jerry's"</b>)");
  d.set("raw", "<i>pre-rendered</i>");
  EXPECT_EQ(render(*set, "t", d),
            "<p title=\"&lt;b&gt;Tom &amp; &quot;Jerry&apos;s&quot;&lt;/b&gt;\">"
            "&lt;b&gt;Tom &amp; &quot;Jerry&apos;s&quot;&lt;/b&gt;</p><i>pre-rendered</i>");
}

// Spliced HTML comes out as it is, in its place, as often as the template
// names it, engine syntax and all; a record's text that looks like a
// marker stays text.
TEST_F(TemplatesTest, SplicesGoInPlaceWhereverTheTemplatePutsThem) {
  auto set = parse({{"t.html", "<a>{{{rows}}}</a>\n{{#shown}}[{{{more}}}]{{/shown}}{{v}}{{{rows}}}"}});
  // Braces in finished HTML must not be read as tags. They are not, because this text goes in only
  // after the engine has run.
  const std::string rows = "<tr>{{not a tag}}</tr>\n<tr>2</tr>";
  const std::string more = std::string(100000, 'm');
  // Has the shape of a marker but comes in as a value. The length is given so that the NULs in it
  // are kept.
  const std::string forged = std::string("\0splice 0000000000000000 rows\0", 31);
  mustache::data d;
  d.set("shown", true);
  d.set("v", forged);
  // The data holds just a marker; the HTML itself never passes through the engine.
  d.set("rows", spliceMarker("rows"));
  d.set("more", spliceMarker("more"));
  std::string out = render(*set, "t", d);
  const Fragment fragments[] = {{"rows", rows}, {"more", more}};
  // Has to follow the render, since the markers are not in the text before it. The rows fragment
  // is used twice, so splicing must not use it up.
  spliceFragments(out, fragments);
  EXPECT_EQ(out, "<a>" + rows + "</a>\n[" + more + "]" + forged + rows);
}

TEST_F(TemplatesTest, SectionsListsAndElse) {
  // Inside the list, a name the item lacks is looked up in the data around it, which is how both
  // items show the same top value.
  auto set = parse({{"t.html", "{{#items}}[{{name}}@{{top}}]{{/items}}{{^items}}none{{/items}}"}});
  mustache::data d;
  d.set("top", "T");
  mustache::data items{mustache::data::type::list};
  items << mustache::data{"name", "a"} << mustache::data{"name", "b"};
  d.set("items", items);
  EXPECT_EQ(render(*set, "t", d), "[a@T][b@T]");
  // An empty list counts as false: the section is skipped and the inverted one shows.
  d.set("items", mustache::data{mustache::data::type::list});
  EXPECT_EQ(render(*set, "t", d), "none");
}

// Our escape replaces kainjow's for speed; its output must stay the same.
TEST(TemplateEscapeTest, SameAsTheEnginesOwn) {
  // Includes special characters at the start, at the end and side by side, an embedded NUL and
  // bytes that are not valid UTF-8. Text already escaped is among them too: its ampersand is
  // escaped once more.
  const std::string cases[] = {
      "", "plain", "&", "<>\"'&", "&&", "a&b<c>d\"e'f", "'start", "end'", "Tórshavn & Ðiðrik <ø>",
      std::string("nul\0byte<", 9), "&amp; already", "\xff\xfe<invalid utf-8>",
  };
  for (const std::string& text : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(templateEscape(text), mustache::html_escape(text));
  }
}

// Fragments go where their markers came out, also into the fragments put
// in; text without markers, NULs and all, stays as it was.
TEST(SpliceFragmentsTest, PutsEachFragmentWhereItsMarkerIs) {
  const std::string page = spliceMarker("Page"), rows = spliceMarker("Rows"), chart = spliceMarker("Chart");
  struct Case {
    const char* name;
    std::string out;
    std::string expected;
  };
  // In the nested case the page fragment itself brings in the rows and chart markers, which must
  // be replaced in turn. A marker whose name has no fragment stays as it is, and a fragment
  // without a marker is ignored.
  const Case cases[] = {
      {"nested", "<html>" + page + "</html>", "<html><main><tr>1</tr><tr>2</tr><svg/></main></html>"},
      {"fragment alone", "<tbody>" + rows + "</tbody>", "<tbody><tr>1</tr><tr>2</tr></tbody>"},
      {"twice", rows + "|" + rows, "<tr>1</tr><tr>2</tr>|<tr>1</tr><tr>2</tr>"},
      {"left out by a section", "<p>no rows</p>", "<p>no rows</p>"},
      {"a NUL of its own", std::string("a\0b", 3) + rows, std::string("a\0b", 3) + "<tr>1</tr><tr>2</tr>"},
      {"another name's marker", spliceMarker("Other"), spliceMarker("Other")},
  };
  // The rows as text, and written in place in two parts.
  const auto writeRows = [](std::string& out, size_t& next) {
    // A writer is called again and again with its own counter until it returns true. Here counter
    // 0 adds the first row and returns false; counter 1 adds the second and returns true. In the
    // case with two markers the counter must start from 0 at each.
    out += next == 0 ? "<tr>1</tr>" : "<tr>2</tr>";
    return ++next == 2;
  };
  // Both forms stand for the same HTML, so every case must give the same result with either.
  const Fragment rowsForms[] = {{"Rows", "<tr>1</tr><tr>2</tr>"}, {.name = "Rows", .write = writeRows}};
  for (const Case& c : cases) {
    for (const Fragment& rowsForm : rowsForms) {
      SCOPED_TRACE(std::string(c.name) + (rowsForm.write ? ", written in place" : ""));
      const Fragment fragments[] = {{"Page", "<main>" + rows + chart + "</main>"}, rowsForm, {"Chart", "<svg/>"}};
      // Splicing changes the string in place, and the case is needed again for the other form.
      std::string out = c.out;
      spliceFragments(out, fragments);
      EXPECT_EQ(out, c.expected);
    }
  }
  EXPECT_NE(spliceMarker("Rows"), spliceMarker("Chart"));
  EXPECT_EQ(spliceMarker("Rows"), rows);  // the same all the program's life
}

TEST_F(TemplatesTest, ListsFilledInPlaceRenderInOrder) {
  auto set = parse({{"t.html", "{{#rows}}<{{n}}>{{/rows}}{{^rows}}none{{/rows}}"}});
  TemplateList rows(3);
  for (const char* n : {"1", "2", "3 & 4"}) rows.add(mustache::data("n", n));
  mustache::data d;
  // Taking the data moves the entries out of the list, so rows is not to be used afterwards.
  d["rows"] = std::move(rows).data();
  EXPECT_EQ(render(*set, "t", d), "<1><2><3 &amp; 4>");
  d["rows"] = TemplateList(0).data();
  EXPECT_EQ(render(*set, "t", d), "none");
}

TEST_F(TemplatesTest, ParseErrorsNameTheFile) {
  // A section never closed, a closing tag with no section, and a tag cut off before its braces
  // end.
  for (const char* source : {"{{#a}}open", "{{/a}}", "{{x"}) {
    SCOPED_TRACE(source);
    // The good file comes along so that the name in the error has to be picked out, not just be
    // the only one there is.
    auto r = Templates::parse(std::vector<embedded::File>{{"ok.html", "{{x}}"}, {"bad.html", source}});
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(r.error().text().starts_with("bad.html: ")) << r.error().text();
    // Something must follow the file name, or the error would not say what is wrong.
    EXPECT_GT(r.error().text().size(), std::string("bad.html: ").size());
  }
}

TEST_F(TemplatesTest, PartialsAreRefused) {
  // The engine allows spaces on either side of the sign, so both spellings have to be recognised.
  for (const char* source : {"{{> main}}", "{{ >main }}"}) {
    SCOPED_TRACE(source);
    auto r = Templates::parse(std::vector<embedded::File>{{"page.html", source}});
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(r.error().text().starts_with("page.html: partials are not supported"));
  }
}

// The engine keeps an error inside the template; a failed render must not
// spoil the ones after it.
TEST_F(TemplatesTest, RendersAgainAfterAFailure) {
  auto set = parse({{"t.html", "<{{v}}>"}});
  mustache::data bad;
  // A lambda that takes a renderer is valid for sections only. Used for a plain variable it makes
  // the engine fail while rendering, though the template itself parsed well.
  bad.set("v", mustache::lambda2{[](const std::string&, const mustache::renderer&) { return ""; }});
  std::string out;
  const auto err = set->render("t", bad, out);
  ASSERT_TRUE(err);
  EXPECT_FALSE(err.text().empty());

  mustache::data good;
  good.set("v", "ok");
  // The same set is used again on purpose: an error left over from the failed render would show
  // here.
  EXPECT_EQ(render(*set, "t", good), "<ok>");
}

TEST_F(TemplatesTest, TwoSetsOnOneThreadStayApart) {
  // Both sets use the same template name, so anything kept per thread under the name alone would
  // mix them up. Going back to the first set at the end checks the switch in both directions.
  auto first = parse({{"t.html", "first {{v}}"}});
  auto second = parse({{"t.html", "second {{v}}"}});
  mustache::data d;
  d.set("v", "x");
  EXPECT_EQ(render(*first, "t", d), "first x");
  EXPECT_EQ(render(*second, "t", d), "second x");
  EXPECT_EQ(render(*first, "t", d), "first x");
}

// Rows whose texts could run into the next field's name must not share a
// key: a shared key would show one row's HTML for the other.
TEST(TemplateRowTest, KeysTellFieldsApart) {
  struct Case {
    const char* what;
    TemplateRow a, b;
  };
  // In the first pair, simply joining name, separator and text would give A=:xB=:yB=: for both
  // rows, although their fields differ. The key must therefore also show where each text ends, and
  // whether a field is a text or a flag.
  Case cases[] = {
      {"text holds the next field", TemplateRow().text("A", "xB=:y").text("B", ""), TemplateRow().text("A", "x").text("B", "yB=:")},
      {"text moves to the next field", TemplateRow().text("A", "1:x").text("B", ""), TemplateRow().text("A", "").text("B", "1:x")},
      {"flag against a text", TemplateRow().text("A", "?1"), TemplateRow().text("A", "").flag("A", true)},
      {"flag set or not", TemplateRow().flag("Open", true), TemplateRow().flag("Open", false)},
      {"same values, other names", TemplateRow().text("ID", "1"), TemplateRow().text("Number", "1")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_NE(c.a.key(), c.b.key());
  }
  // The number given to the constructor must not affect the key, or equal rows built in different
  // ways would not find each other in the cache.
  EXPECT_EQ(TemplateRow(2).text("A", "x").flag("B", true).key(),
            TemplateRow().text("A", "x").flag("B", true).key());
}

TEST(TemplateRowTest, DataHoldsEveryTextAndFlag) {
  const mustache::data d = TemplateRow().text("Name", "Tom & Jerry").text("Empty", "").flag("On", true).flag("Off", false).data();
  // get returns a pointer, so the field has to be there before it is read.
  ASSERT_TRUE(d.get("Name") && d.get("Name")->is_string());
  // The text is kept unescaped; escaping it here as well would do it twice when the template
  // renders it.
  EXPECT_EQ(d.get("Name")->string_value(), "Tom & Jerry");
  EXPECT_EQ(d.get("Empty")->string_value(), "");
  EXPECT_TRUE(d.get("On")->is_true());
  // A flag that is off is present as false, not left out.
  EXPECT_TRUE(d.get("Off")->is_false());
}

// Rows come from the cache when met again; a changed field, a row dropped
// after many others, and another template set all render afresh, in a
// cache of the full budget and in one that holds a few rows only.
TEST_F(TemplatesTest, RowsRenderOnceAndChangeWithTheirFields) {
  // The output must be the same with either budget; the small one makes the cache drop rows, the
  // full one lets it keep them.
  for (const std::size_t budget : {kRenderCacheBudgetBytes, std::size_t{4096}}) {
    SCOPED_TRACE(budget);
    RenderCache cache(budget);
    auto set = parse({{"row.html", "<{{n}}{{#open}}*{{/open}}>"}, {"other.html", "({{n}})"}});
    // Checks the budget after every render, so the cache may not go over it even between the steps
    // below.
    const auto renderRows = [&cache](const Templates& t, std::string_view name, const std::vector<TemplateRow>& rows) {
      std::string out;
      const auto err = t.renderRows(name, rows, out, cache);
      EXPECT_FALSE(err) << err.text();
      EXPECT_LE(cache.bytesHeld(), cache.budget());
      return out;
    };
    std::vector<TemplateRow> rows;
    rows.push_back(TemplateRow().text("n", "1").flag("open", false));
    rows.push_back(TemplateRow().text("n", "2 & 3").flag("open", true));
    EXPECT_EQ(renderRows(*set, "row", rows), "<1><2 &amp; 3*>");
    const std::size_t heldForTwo = cache.bytesHeld();
    EXPECT_GT(heldForTwo, 0u);
    EXPECT_EQ(renderRows(*set, "row", rows), "<1><2 &amp; 3*>");
    EXPECT_EQ(cache.bytesHeld(), heldForTwo);  // reused, not kept twice
    // The same row under another template is another row.
    EXPECT_EQ(renderRows(*set, "other", rows), "(1)(2 &amp; 3)");

    // Differs from the first row only in its flag, so a key made from the texts alone would bring
    // back the old HTML.
    std::vector<TemplateRow> changed;
    changed.push_back(TemplateRow().text("n", "1").flag("open", true));
    EXPECT_EQ(renderRows(*set, "row", changed), "<1*>");

    // Far more rows than the small cache keeps, then the first ones again.
    std::vector<TemplateRow> many;
    std::string expected;
    // Even numbers are open and get the star, so the text begins with 0 starred and 1 plain.
    for (int i = 0; i < 1000; ++i) {
      many.push_back(TemplateRow().text("n", std::to_string(i)).flag("open", i % 2 == 0));
      expected += "<" + std::to_string(i) + (i % 2 == 0 ? "*>" : ">");
    }
    // The three renders alternate between many rows and few, so in the small cache rows come back
    // after being pushed out, and in the full one they are met again.
    EXPECT_EQ(renderRows(*set, "row", many), expected);
    EXPECT_EQ(renderRows(*set, "row", rows), "<1><2 &amp; 3*>");
    EXPECT_EQ(renderRows(*set, "row", many), expected);

    // Same file name and same rows but other markup: the cache must tell the sets apart, and the
    // old set must still get its own HTML afterwards.
    auto again = parse({{"row.html", "[{{n}}]"}});
    EXPECT_EQ(renderRows(*again, "row", rows), "[1][2 &amp; 3]");
    EXPECT_EQ(renderRows(*set, "row", rows), "<1><2 &amp; 3*>");

    std::string out;
    // A cache full of rows from this set does not hide an unknown name; the error is the same as
    // from render.
    const auto err = set->renderRows("missing", rows, out, cache);
    ASSERT_TRUE(err);
    EXPECT_EQ(err.text(), "no template named \"missing\"");
  }
}

// Every request thread shares one cache of rows: what each renders is its
// own rows, and the cache stays within its budget throughout.
TEST(TemplatesConcurrencyTest, ThreadsShareOneRowCache) {
  auto parsed = Templates::parse(std::vector<embedded::File>{{"row.html", "<{{n}}>"}});
  ASSERT_TRUE(parsed.ok());
  const auto set = parsed.value();
  // Too small for all the rows: the threads make 4000 of their own, each at least 7 bytes of HTML,
  // so over 28000 bytes compete for 16384. Rows are pushed out while other threads look them up.
  RenderCache cache(16 * 1024);
  constexpr int kThreads = 8, kRenders = 200;
  std::vector<std::thread> threads;
  // One counter for each thread, so they can count without a lock. The totals are read only after
  // the joins.
  std::vector<int> wrong(kThreads, 0);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kRenders; ++i) {
        std::vector<TemplateRow> rows;
        std::string expected;
        // Rows shared by every thread, and rows of this thread's own.
        for (int n = 0; n < 20; ++n) {
          // Even rows are the same in all threads. Odd ones carry the thread, the round and the
          // row: thread 3 in round 57 writes 3.7.5 for row 5. As rounds repeat after 50, a thread
          // meets its own rows again too.
          const std::string text = n % 2 == 0 ? std::to_string(n) : fmt::format("{}.{}.{}", t, i % 50, n);
          rows.push_back(TemplateRow().text("n", text));
          expected += "<" + text + ">";
        }
        std::string out;
        if (set->renderRows("row", rows, out, cache) || out != expected) ++wrong[t];
        if (cache.bytesHeld() > cache.budget()) ++wrong[t];
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(wrong[t], 0) << "thread " << t;
}

TEST(EmbeddedTemplatesTest, EveryShippedTemplateParses) {
  // Without an argument the templates built into the program are parsed, so a syntax error in one
  // of them fails here and not at startup.
  auto r = Templates::parse();
  EXPECT_TRUE(r.ok()) << r.error().text();
}

TEST(TemplatesConcurrencyTest, ThreadsRenderTheSameSet) {
  auto parsed = Templates::parse(std::vector<embedded::File>{{"t.html", "{{#rows}}{{n}},{{/rows}}|{{v}}"}});
  ASSERT_TRUE(parsed.ok());
  const auto set = parsed.value();
  constexpr int kThreads = 8, kRenders = 200;
  std::vector<std::thread> threads;
  std::vector<int> wrong(kThreads, 0);
  for (int t = 0; t < kThreads; ++t) {
    // The set is shared, while each thread has its own data and output.
    threads.emplace_back([&, t] {
      mustache::data d;
      mustache::data rows{mustache::data::type::list};
      // The list grows with the thread number, so mixed-up output is noticed: thread 2 expects
      // 0,1,2,|2 and thread 0 only 0,|0.
      for (int i = 0; i <= t; ++i) rows << mustache::data{"n", std::to_string(i)};
      d.set("rows", rows);
      d.set("v", std::to_string(t));
      std::string expected;
      for (int i = 0; i <= t; ++i) expected += std::to_string(i) + ",";
      expected += "|" + std::to_string(t);
      for (int i = 0; i < kRenders; ++i) {
        std::string out;
        if (set->render("t", d, out) || out != expected) ++wrong[t];
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(wrong[t], 0) << "thread " << t;
}

}  // namespace
}  // namespace brindlow
