#include "templates.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdlib>
#include <random>
#include <regex>

#include <fmt/format.h>

#include "http/html_escape.h"

namespace brindlow {

std::string hours(double minutes) { return exact::print(exact::hoursOfMinutes(minutes)); }

std::string datef(const LocalTime& l) {
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  return fmt::format("{:02} {}", l.day, kMonths[l.month - 1]);
}

std::string datef(const Time& t) { return datef(toLocal(t)); }

int localYear(const Time& now) {
  struct Year {
    Time::WallClock::time_point from, until;  // [from, until)
    int year = 0;
  };
  thread_local Year known;
  const Time::WallClock::time_point wall = now.wall();
  if (known.year != 0 && wall >= known.from && wall < known.until) return known.year;
  const int year = toLocal(now).year;
  known = Year{.from = fromLocal(year, 1, 1, 0, 0, 0).wall(), .until = fromLocal(year + 1, 1, 1, 0, 0, 0).wall(), .year = year};
  return year;
}

int64_t dayNumber(const LocalTime& l) {
  // Howard Hinnant's days_from_civil.
  const int64_t y = l.month <= 2 ? l.year - 1 : l.year;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (l.month + (l.month > 2 ? -3 : 9)) + 2) / 5 + l.day - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

std::string dayf(const LocalTime& l, int thisYear) {
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  static constexpr const char* kWeekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  // Sakamoto's rule: the weekday of a Gregorian date, 0 for Sunday.
  static constexpr int kMonthOffsets[] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
  const int y = l.month < 3 ? l.year - 1 : l.year;
  const int weekday = (y + y / 4 - y / 100 + y / 400 + kMonthOffsets[l.month - 1] + l.day) % 7;
  if (l.year == thisYear) return fmt::format("{} {} {}", kWeekdays[weekday], l.day, kMonths[l.month - 1]);
  return fmt::format("{} {} {} {}", kWeekdays[weekday], l.day, kMonths[l.month - 1], l.year);
}

std::string hm(const LocalTime& l) { return fmt::format("{:02}:{:02}", l.hour, l.minute); }

std::string hm(const Time& t) { return hm(toLocal(t)); }

std::string hmp(const std::optional<Time>& t) { return t ? hm(*t) : std::string(); }

std::string timef(const std::optional<Time>& t) { return t ? hm(*t) : std::string("running\u2026"); }

std::string dateInput(const Time& t) {
  const LocalTime l = toLocal(t);
  return fmt::format("{:02}-{:02}-{:04}", l.day, l.month, l.year);
}

std::string today(const Clock& clock) { return dateInput(clock.now()); }

std::string rfc3339(const Time& t) {
  const LocalTime l = toLocal(t);
  std::string s = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", l.year, l.month, l.day, l.hour,
                              l.minute, l.second);
  if (l.utcOffsetSeconds == 0) return s + "Z";
  const int offsetMinutes = std::abs(l.utcOffsetSeconds) / 60;
  return s + fmt::format("{}{:02}:{:02}", l.utcOffsetSeconds < 0 ? '-' : '+', offsetMinutes / 60,
                         offsetMinutes % 60);
}

TemplateList::TemplateList(size_t count) {
  // The list's vector lives on the heap and is not const: kainjow only
  // offers a const view of it.
  const_cast<mustache::list&>(list_.list_value()).reserve(count);
}

void TemplateList::add(mustache::data&& item) {
  const_cast<mustache::list&>(list_.list_value()).push_back(std::move(item));
}

mustache::data TemplateList::data() && { return std::move(list_); }

mustache::data templateText(std::string&& text) {
  mustache::data d{std::string()};
  // As in TemplateList: the text lives on the heap, and kainjow only offers
  // a const view of it.
  const_cast<std::string&>(d.string_value()) = std::move(text);
  return d;
}

TemplateRow::TemplateRow(size_t fields) {
  fields_.reserve(fields);
  key_.reserve(fields * 24);
}

// Each field adds "NAME=LENGTH:TEXT" or "NAME?1" / "NAME?0" to the key; the
// length keeps a text from reading as the start of the next field.
TemplateRow& TemplateRow::text(std::string_view name, std::string_view value) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, value.size()).ptr;
  key_.append(name).append(1, '=').append(digits, end).append(1, ':');
  fields_.push_back({.name = name,
                     .at = static_cast<uint32_t>(key_.size()),
                     .size = static_cast<uint32_t>(value.size()),
                     .isFlag = false});
  key_.append(value);
  return *this;
}

TemplateRow& TemplateRow::flag(std::string_view name, bool on) {
  key_.append(name).append(on ? "?1" : "?0");
  fields_.push_back({.name = name, .at = 0, .size = on ? 1u : 0u, .isFlag = true});
  return *this;
}

mustache::data TemplateRow::data() const {
  mustache::data d;
  for (const Field& f : fields_) {
    d[std::string(f.name)] =
        f.isFlag ? mustache::data(f.size != 0) : mustache::data(key_.substr(f.at, f.size));
  }
  return d;
}

std::string_view TemplateRow::textOf(std::string_view name) const {
  for (const Field& f : fields_) {
    if (!f.isFlag && f.name == name) return std::string_view(key_).substr(f.at, f.size);
  }
  return {};
}

bool TemplateRow::flagOf(std::string_view name) const {
  for (const Field& f : fields_) {
    if (f.isFlag && f.name == name) return f.size != 0;
  }
  return false;
}

std::string spliceMarker(std::string_view name) {
  static const std::string nonce = fmt::format("{:016x}", std::random_device{}() * 0x100000000ULL ^ std::random_device{}());
  std::string marker(1, '\0');
  marker.append("splice ").append(nonce).append(1, ' ').append(name).append(1, '\0');
  return marker;
}

namespace {

// `text` onto `out` with each marker in it replaced by its fragment, and
// the markers in that fragment by theirs: a page's fragment can hold the
// markers of its own long tables. Every marker begins with a NUL.
void appendSpliced(std::string& out, std::string_view text, std::span<const Fragment> fragments,
                   std::span<const std::string> markers, int depth) {
  size_t from = 0;
  for (size_t at = text.find('\0'); at != std::string_view::npos; at = text.find('\0', at + 1)) {
    for (size_t i = 0; i < markers.size(); ++i) {
      if (text.compare(at, markers[i].size(), markers[i]) != 0) continue;
      out.append(text.substr(from, at - from));
      // A fragment never holds its own marker; the depth only guards that.
      if (fragments[i].write) {
        size_t next = 0;
        while (!fragments[i].write(out, next)) {
        }
      } else if (depth < 4) {
        appendSpliced(out, fragments[i].html, fragments, markers, depth + 1);
      }
      from = at + markers[i].size();
      at = from - 1;
      break;
    }
  }
  out.append(text.substr(from));
}

}  // namespace

void spliceFragments(std::string& out, std::span<const Fragment> fragments) {
  if (fragments.empty()) return;
  std::vector<std::string> markers;
  size_t total = out.size();
  for (const Fragment& f : fragments) {
    markers.push_back(spliceMarker(f.name));
    total += f.html.size();
  }
  std::string spliced;
  spliced.reserve(total);
  appendSpliced(spliced, out, fragments, markers, 0);
  out = std::move(spliced);
}

std::string templateEscape(const std::string& text) {
  return http::escapeHtmlWith(text, "&quot;", "&apos;");
}

namespace {

using TemplateMap = std::map<std::string, mustache::mustache, std::less<>>;

// kainjow's render is not const: it records errors in the template, and a
// template holding an error renders nothing from then on. Each thread
// therefore renders its own copies, taken from the untouched parsed set, and
// replaces a copy that failed.
struct ThreadCopies {
  uint64_t setID = 0;
  TemplateMap templates;
  // The bytes of each template's last rendering (of a row template, of its
  // last list): room reserved up front spares the output the copies of
  // growing.
  std::map<std::string, size_t, std::less<>> lastBytes;
};
thread_local ThreadCopies threadCopies;

// This thread's copies of `set`, taken afresh when they came from another
// set (or were dropped after a failure).
ThreadCopies& copiesOf(const TemplateMap& set, uint64_t setID) {
  ThreadCopies& copies = threadCopies;
  if (copies.setID != setID) {
    copies.templates = set;
    copies.lastBytes.clear();
    copies.setID = setID;
  }
  return copies;
}

// Renders with this thread's copy of a template; a copy left holding an
// error is replaced by the original.
Error renderCopy(mustache::mustache& copy, const mustache::mustache& original,
                 const mustache::data& data, std::string& out) {
  copy.render(data, [&out](const std::string& s) { out += s; });
  if (copy.is_valid()) return {};
  Error err = Error::New(copy.error_message());
  copy = original;
  return err;
}

std::atomic<uint64_t> nextSetID{1};

}  // namespace

Result<std::shared_ptr<const Templates>> Templates::parse() {
  return parse(embedded::templateFiles());
}

Result<std::shared_ptr<const Templates>> Templates::parse(std::span<const embedded::File> files) {
  static const std::regex partialTag(R"(\{\{\s*>)");
  try {
    auto set = std::make_shared<Templates>();
    for (const embedded::File& f : files) {
      if (!f.name.ends_with(".html")) continue;
      const std::string name(f.name.substr(0, f.name.size() - 5));
      const std::string source(f.data);
      if (std::regex_search(source, partialTag)) {
        return Error::New(fmt::format(
            "{}: partials are not supported; render the fragment beforehand and pass it as an "
            "unescaped variable",
            f.name));
      }
      mustache::mustache parsed(source);
      if (!parsed.is_valid()) return Error::New(fmt::format("{}: {}", f.name, parsed.error_message()));
      parsed.set_custom_escape(templateEscape);
      set->parsed_.insert_or_assign(name, std::move(parsed));
    }
    set->id_ = nextSetID++;
    return std::shared_ptr<const Templates>(std::move(set));
  } catch (const std::exception& e) {
    return Error::New(fmt::format("cannot parse templates: {}", e.what()));
  }
}

Error Templates::render(std::string_view name, const mustache::data& data, std::string& out) const {
  const auto original = parsed_.find(name);
  if (original == parsed_.end()) return Error::New(fmt::format("no template named \"{}\"", name));
  try {
    ThreadCopies& copies = copiesOf(parsed_, id_);
    auto last = copies.lastBytes.find(name);
    if (last == copies.lastBytes.end()) last = copies.lastBytes.emplace(name, 0).first;
    const size_t before = out.size();
    out.reserve(before + last->second);
    Error err = renderCopy(copies.templates.find(name)->second, original->second, data, out);
    last->second = out.size() - before;
    return err;
  } catch (const std::exception& e) {
    // A copy that stopped half-way may hold an error; start afresh next time.
    threadCopies.setID = 0;
    return Error::New(e.what());
  }
}

namespace {

// A row's key in the cache: the set and template it was rendered with,
// then the row's own key, which holds everything the row shows.
std::string rowCacheKey(uint64_t setID, std::string_view name, const TemplateRow& row) {
  std::string key;
  key.reserve(name.size() + row.key().size() + 26);
  key.append("row ").append(std::to_string(setID)).append(1, ' ').append(name).append(1, '\n');
  key.append(row.key());
  return key;
}

}  // namespace

Error Templates::renderRows(std::string_view name, std::span<const TemplateRow> rows, std::string& out,
                            RenderCache& cache) const {
  const auto original = parsed_.find(name);
  if (original == parsed_.end()) return Error::New(fmt::format("no template named \"{}\"", name));
  try {
    ThreadCopies& copies = copiesOf(parsed_, id_);
    mustache::mustache& copy = copies.templates.find(name)->second;
    auto last = copies.lastBytes.find(name);
    if (last == copies.lastBytes.end()) last = copies.lastBytes.emplace(name, 0).first;
    std::vector<std::string> keys;
    keys.reserve(rows.size());
    for (const TemplateRow& row : rows) keys.push_back(rowCacheKey(id_, name, row));
    // One lock for all lookups and one for all new rows, whatever the length
    // of the list: every request thread shares the cache.
    const std::vector<RenderCache::Html> hits = cache.findAll(keys);
    std::vector<std::pair<std::string, RenderCache::Html>> rendered;
    const size_t before = out.size();
    out.reserve(before + last->second);
    for (size_t i = 0; i < rows.size(); ++i) {
      if (hits[i]) {
        out += *hits[i];
        continue;
      }
      std::string html;
      if (Error err = renderCopy(copy, original->second, rows[i].data(), html)) return err;
      out += html;
      rendered.emplace_back(std::move(keys[i]), std::make_shared<const std::string>(std::move(html)));
    }
    last->second = out.size() - before;
    cache.putAll(std::move(rendered));
    return {};
  } catch (const std::exception& e) {
    threadCopies.setID = 0;
    return Error::New(e.what());
  }
}

}  // namespace brindlow
