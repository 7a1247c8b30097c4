#include "http/form.h"

#include "utf8.h"

namespace brindlow::http {
namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes one name or value of a pair; invalid UTF-8 counts as not decoding,
// since such text could not be shown or printed faithfully later.
bool decodeFormText(std::string_view in, std::string& out) {
  return urlDecode(in, out, true) && validUtf8(out);
}

}  // namespace

bool urlDecode(std::string_view in, std::string& out, bool plusIsSpace) {
  out.clear();
  out.reserve(in.size());
  for (std::size_t i = 0; i < in.size(); ++i) {
    const char c = in[i];
    if (c == '%') {
      if (i + 2 >= in.size()) return false;
      const int hi = hexValue(in[i + 1]);
      const int lo = hexValue(in[i + 2]);
      if (hi < 0 || lo < 0) return false;
      out.push_back(static_cast<char>(hi * 16 + lo));
      i += 2;
    } else if (c == '+' && plusIsSpace) {
      out.push_back(' ');
    } else {
      out.push_back(c);
    }
  }
  return true;
}

Form Form::Parse(std::string_view encoded) {
  Form form;
  std::string name, value;
  while (!encoded.empty()) {
    const std::size_t amp = encoded.find('&');
    const std::string_view pair = encoded.substr(0, amp);
    encoded = amp == std::string_view::npos ? std::string_view() : encoded.substr(amp + 1);
    if (pair.empty()) continue;
    const std::size_t eq = pair.find('=');
    const std::string_view rawName = pair.substr(0, eq);
    const std::string_view rawValue =
        eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1);
    if (!decodeFormText(rawName, name) || !decodeFormText(rawValue, value)) continue;
    form.values_.emplace_back(name, value);
  }
  return form;
}

std::string_view Form::get(std::string_view name) const {
  for (const auto& [n, v] : values_) {
    if (n == name) return v;
  }
  return {};
}

bool Form::has(std::string_view name) const {
  for (const auto& [n, v] : values_) {
    if (n == name) return true;
  }
  return false;
}

std::vector<std::string_view> Form::all(std::string_view name) const {
  std::vector<std::string_view> found;
  for (const auto& [n, v] : values_) {
    if (n == name) found.push_back(v);
  }
  return found;
}

void Form::append(const Form& other) {
  if (&other == this) {
    const auto copy = other.values_;
    values_.insert(values_.end(), copy.begin(), copy.end());
    return;
  }
  values_.insert(values_.end(), other.values_.begin(), other.values_.end());
}

}  // namespace brindlow::http
