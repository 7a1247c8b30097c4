// URL-encoded form values (application/x-www-form-urlencoded bodies and
// query strings), every value of a repeated name kept in order.
//
//   Form f = Form::Parse("a=1&b=x+y&a=2");
//   f.get("a") == "1"; f.all("a") == {"1", "2"}; f.get("missing") == "";
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brindlow::http {

// Decodes %XX escapes, and '+' as a space when `plusIsSpace`. Returns false
// for a broken escape, leaving `out` unspecified.
bool urlDecode(std::string_view in, std::string& out, bool plusIsSpace);

class Form {
 public:
  // Pairs separated by '&'; a pair without '=' has an empty value; a pair
  // whose name or value does not decode is skipped. Never fails.
  static Form Parse(std::string_view encoded);

  // The first value of `name`, or empty text when absent.
  std::string_view get(std::string_view name) const;
  bool has(std::string_view name) const;
  // Every value of `name`, in order.
  std::vector<std::string_view> all(std::string_view name) const;
  // Appends the other form's values after this one's.
  void append(const Form& other);

  const std::vector<std::pair<std::string, std::string>>& values() const { return values_; }

 private:
  std::vector<std::pair<std::string, std::string>> values_;
};

}  // namespace brindlow::http
