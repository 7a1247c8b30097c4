// URL-encoded form values (application/x-www-form-urlencoded bodies and
// query strings), every value of a repeated name kept in order.
//
//   Form f = Form::Parse("a=1&b=x+y&a=2&bad=%FF");
//   f.get("a") == "1"; f.all("a") == {"1", "2"}; f.get("missing") == "";
//   f.invalid("bad") == true;  // the handler refuses the request
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brindlow::http {

// The most fields one request's form may hold (its body and query string
// together), and the most bytes one name or value may hold once decoded.
// A browser never comes near either; a request past them is refused whole.
inline constexpr std::size_t kMaxFormFields = 10'000;
inline constexpr std::size_t kMaxFormValueBytes = 1024 * 1024;

// Which limit a form reached, if any.
enum class FormLimit { None, TooManyFields, ValueTooLarge };

// Decodes %XX escapes, and '+' as a space when `plusIsSpace`. Returns false
// for a broken escape, leaving `out` unspecified.
bool urlDecode(std::string_view in, std::string& out, bool plusIsSpace);

// True when `text` may be stored as a user's text: well-formed UTF-8
// without control characters other than tab, CR and LF.
bool isAcceptableText(std::string_view text);

class Form {
 public:
  // Pairs separated by '&'; a pair without '=' has an empty value. A pair
  // whose name does not decode to acceptable text is skipped (no field of
  // ours has such a name); one whose value does not is left out and its
  // name noted as invalid. Reading stops at the first pair past
  // `maxFields` or the first name or value longer than kMaxFormValueBytes
  // once decoded, and `limit()` tells which: nothing past a limit is kept.
  static Form Parse(std::string_view encoded, std::size_t maxFields = kMaxFormFields);

  // The first value of `name`, or empty text when absent.
  std::string_view get(std::string_view name) const;
  bool has(std::string_view name) const;
  // Every value of `name`, in order.
  std::vector<std::string_view> all(std::string_view name) const;
  // True when some value sent for `name` was not acceptable text (a broken
  // escape, invalid UTF-8, a control character); such values are in
  // neither get() nor all().
  bool invalid(std::string_view name) const;
  // Appends the other form's values, invalid names and limit after this
  // one's.
  void append(const Form& other);

  // The limit this form's reading stopped at, or FormLimit::None.
  FormLimit limit() const { return limit_; }
  // The pairs read, skipped and invalid ones included.
  std::size_t fieldsRead() const { return fieldsRead_; }

  const std::vector<std::pair<std::string, std::string>>& values() const { return values_; }

 private:
  std::vector<std::pair<std::string, std::string>> values_;
  std::vector<std::string> invalidNames_;
  FormLimit limit_ = FormLimit::None;
  std::size_t fieldsRead_ = 0;
};

}  // namespace brindlow::http
