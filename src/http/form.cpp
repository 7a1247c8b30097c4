/*
 * Reads URL-encoded text into a list of names and values in one pass over the pieces between '&'.
 * Each name and value goes through a size check, the decoding of escapes and a check of the text;
 * the outcome decides whether the pair is kept, skipped, noted as invalid or ends the reading.
 * Lookups scan the list from the front, and the views they return point into the form's own
 * strings, so they must not be used after the form is gone or appended to.
 */
#include "http/form.h"

#include <algorithm>

#include "utf8.h"

namespace brindlow::http {
namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

enum class Decoded { Ok, Invalid, TooLarge };

// Decodes one name or value of a pair. Text that is not acceptable counts
// as invalid, since it could not be shown or printed faithfully later; one
// longer than the limit is found so from its escapes, before any decoding.
Decoded decodeFormText(std::string_view in, std::string& out) {
  if (in.size() > kMaxFormValueBytes) {
    const auto escapes = static_cast<std::size_t>(std::count(in.begin(), in.end(), '%'));
    // An escape shrinks three bytes to one, so each '%' takes two off the length: 3,000,000 bytes
    // that are all escapes decode to 1,000,000 and pass. The min keeps the unsigned subtraction
    // from wrapping on text such as "%%%".
    if (in.size() - 2 * std::min(escapes, in.size() / 2) > kMaxFormValueBytes) return Decoded::TooLarge;
  }
  if (!urlDecode(in, out, true) || !isAcceptableText(out)) return Decoded::Invalid;
  return Decoded::Ok;
}

}  // namespace

bool urlDecode(std::string_view in, std::string& out, bool plusIsSpace) {
  out.clear();
  out.reserve(in.size());
  for (std::size_t i = 0; i < in.size(); ++i) {
    const char c = in[i];
    if (c == '%') {
      // Both digits must lie within the text: "%41" passes, "%4" at the end does not.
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

bool isAcceptableText(std::string_view text) {
  char32_t cp;
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') return false;
      ++i;
      continue;
    }
    const std::size_t len = decodeUtf8(text, i, cp);
    // Zero means a malformed sequence; going on would also leave i where it is and never end.
    if (len == 0) return false;
    i += len;
  }
  return true;
}

Form Form::Parse(std::string_view encoded, std::size_t maxFields) {
  Form form;
  std::string name, value;
  while (!encoded.empty()) {
    const std::size_t amp = encoded.find('&');
    const std::string_view pair = encoded.substr(0, amp);
    encoded = amp == std::string_view::npos ? std::string_view() : encoded.substr(amp + 1);
    if (pair.empty()) continue;
    // Empty pieces, as in "a=1&&b=2", are passed over before this and do not count. Exactly
    // maxFields pairs set no limit; only one more does.
    if (form.fieldsRead_ >= maxFields) {
      form.limit_ = FormLimit::TooManyFields;
      break;
    }
    ++form.fieldsRead_;
    const std::size_t eq = pair.find('=');
    const std::string_view rawName = pair.substr(0, eq);
    const std::string_view rawValue =
        eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1);
    const Decoded n = decodeFormText(rawName, name);
    const Decoded v = decodeFormText(rawValue, value);
    // Tested before Invalid, so an oversized value ends the reading even when its name would have
    // been skipped.
    if (n == Decoded::TooLarge || v == Decoded::TooLarge) {
      form.limit_ = FormLimit::ValueTooLarge;
      break;
    }
    if (n == Decoded::Invalid) continue;
    if (v == Decoded::Invalid) {
      form.invalidNames_.push_back(name);
      continue;
    }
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

bool Form::invalid(std::string_view name) const {
  return std::find(invalidNames_.begin(), invalidNames_.end(), name) != invalidNames_.end();
}

void Form::append(const Form& other) {
  if (&other == this) {
    // A vector may not insert a range of itself, so a form is appended to itself by way of a copy.
    const Form copy = other;
    append(copy);
    return;
  }
  values_.insert(values_.end(), other.values_.begin(), other.values_.end());
  invalidNames_.insert(invalidNames_.end(), other.invalidNames_.begin(), other.invalidNames_.end());
  // The first limit reached stays. The summed field count is not held against a limit here.
  if (limit_ == FormLimit::None) limit_ = other.limit_;
  fieldsRead_ += other.fieldsRead_;
}

}  // namespace brindlow::http
