#include "handlers/session_duration.h"

#include <fmt/format.h>

namespace brindlow {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isBlank(char c) { return c == ' ' || c == '\t'; }
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Reads the text from left to right; every step either takes what it
// expects or takes nothing.
class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  void skipBlanks() {
    while (!text_.empty() && isBlank(text_.front())) text_.remove_prefix(1);
  }
  // 1 to `maxDigits` digits; none when the text does not start with one or
  // has more.
  std::optional<int> number(size_t maxDigits) {
    size_t n = 0;
    while (n < text_.size() && isDigit(text_[n])) ++n;
    if (n == 0 || n > maxDigits) return std::nullopt;
    int v = 0;
    for (size_t i = 0; i < n; ++i) v = v * 10 + (text_[i] - '0');
    digits_ = n;
    text_.remove_prefix(n);
    return v;
  }
  // The digits the last number() took.
  size_t digits() const { return digits_; }
  // The word, in any letter case.
  bool take(std::string_view word) {
    if (text_.size() < word.size()) return false;
    for (size_t i = 0; i < word.size(); ++i) {
      if (lower(text_[i]) != word[i]) return false;
    }
    text_.remove_prefix(word.size());
    return true;
  }
  bool takeChar(char c) { return take(std::string_view(&c, 1)); }
  bool done() const { return text_.empty(); }

 private:
  std::string_view text_;
  size_t digits_ = 0;
};

std::optional<int> withinADay(int minutes) {
  if (minutes < 0 || minutes > kMaxDurationMinutes) return std::nullopt;
  return minutes;
}

// What follows the hours of "NhM[m]": nothing, or minutes 0 to 59 with an
// optional "m".
std::optional<int> minutesAfterHours(Reader& r) {
  r.skipBlanks();
  if (r.done()) return 0;
  const std::optional<int> minutes = r.number(2);
  if (!minutes || *minutes > 59) return std::nullopt;
  r.skipBlanks();
  if (!r.take("min")) (void)r.takeChar('m');
  r.skipBlanks();
  return r.done() ? minutes : std::nullopt;
}

}  // namespace

std::optional<int> readDuration(std::string_view text) {
  Reader r(text);
  r.skipBlanks();
  const std::optional<int> first = r.number(4);
  if (!first) return std::nullopt;

  if (r.takeChar(':')) {  // H:MM
    const std::optional<int> minutes = r.number(2);
    if (!minutes || r.digits() != 2 || *minutes > 59 || *first > 24) return std::nullopt;
    r.skipBlanks();
    if (!r.done()) return std::nullopt;
    return withinADay(*first * 60 + *minutes);
  }

  if (r.takeChar('.') || r.takeChar(',')) {  // N.Dh
    const std::optional<int> fraction = r.number(2);
    if (!fraction || *first > 24) return std::nullopt;
    const int hundredths = *first * 100 + (r.digits() == 1 ? *fraction * 10 : *fraction);
    r.skipBlanks();
    if (!r.takeChar('h')) return std::nullopt;
    r.skipBlanks();
    if (!r.done()) return std::nullopt;
    // 0.6 minutes a hundredth, the half minute up.
    return withinADay((hundredths * 60 + 50) / 100);
  }

  r.skipBlanks();
  if (r.take("min") || r.takeChar('m')) {  // Nm
    r.skipBlanks();
    if (!r.done()) return std::nullopt;
    return withinADay(*first);
  }
  if (r.takeChar('h')) {  // Nh, NhM[m]
    if (*first > 24) return std::nullopt;
    const std::optional<int> minutes = minutesAfterHours(r);
    if (!minutes) return std::nullopt;
    return withinADay(*first * 60 + *minutes);
  }
  return std::nullopt;
}

std::string durationText(int minutes) {
  const int h = minutes / 60;
  const int m = minutes % 60;
  if (h == 0) return fmt::format("{} min", m);
  if (m == 0) return fmt::format("{} h", h);
  return fmt::format("{} h {} min", h, m);
}

}  // namespace brindlow
