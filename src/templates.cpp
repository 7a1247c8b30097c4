#include "templates.h"

#include <atomic>
#include <cstdlib>
#include <regex>

#include <fmt/format.h>

#include "http/html_escape.h"

namespace brindlow {

using repository::Error;
using repository::Result;

std::string money(double v) { return fmt::format("{:.2f}", v); }

std::string hours(double minutes) { return money(minutes / 60); }

std::string datef(const Time& t) {
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const LocalTime l = toLocal(t);
  return fmt::format("{:02} {}", l.day, kMonths[l.month - 1]);
}

std::string hm(const Time& t) {
  const LocalTime l = toLocal(t);
  return fmt::format("{:02}:{:02}", l.hour, l.minute);
}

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
};
thread_local ThreadCopies threadCopies;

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
    ThreadCopies& copies = threadCopies;
    if (copies.setID != id_) {
      copies.templates = parsed_;
      copies.setID = id_;
    }
    auto copy = copies.templates.find(name);
    copy->second.render(data, [&out](const std::string& s) { out += s; });
    if (copy->second.is_valid()) return {};
    Error err = Error::New(copy->second.error_message());
    copy->second = original->second;
    return err;
  } catch (const std::exception& e) {
    // A copy that stopped half-way may hold an error; start afresh next time.
    threadCopies.setID = 0;
    return Error::New(e.what());
  }
}

}  // namespace brindlow
