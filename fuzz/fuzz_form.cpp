// URL and form decoding: urlDecode against a plain reference decoder, and
// Form::Parse on arbitrary bytes (its lookups agree with each other) and on
// encoded pairs (every pair comes back as it was).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "http/form.h"

namespace {

using brindlow::http::Form;

void require(bool ok) {
  if (!ok) std::abort();
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool referenceDecode(std::string_view in, std::string& out, bool plusIsSpace) {
  out.clear();
  for (size_t i = 0; i < in.size(); ++i) {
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

std::string encode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if ((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '-' ||
        u == '_' || u == '.' || u == '~') {
      out.push_back(c);
    } else if (u == ' ') {
      out.push_back('+');
    } else {
      out.push_back('%');
      out.push_back(kHex[u >> 4]);
      out.push_back(kHex[u & 15]);
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);

  for (const bool plus : {false, true}) {
    std::string got;
    std::string want;
    const bool ok = brindlow::http::urlDecode(in, got, plus);
    require(ok == referenceDecode(in, want, plus));
    if (ok) require(got == want);
  }

  // Arbitrary bytes: lookups agree with the value list.
  const Form form = Form::Parse(in);
  for (const auto& [name, value] : form.values()) {
    const auto all = form.all(name);
    require(form.has(name));
    require(!all.empty());
    require(form.get(name) == all.front());
  }

  // The input cut into pairs at NUL and 0x01 bytes, encoded, parsed back.
  std::vector<std::pair<std::string, std::string>> pairs;
  std::string current;
  std::string name;
  bool inValue = false;
  for (const char c : in) {
    if (c == '\0') {
      name = std::move(current);
      current.clear();
      inValue = true;
    } else if (c == '\x01') {
      if (inValue && !name.empty()) pairs.emplace_back(name, current);
      current.clear();
      name.clear();
      inValue = false;
    } else {
      current.push_back(c);
    }
  }
  std::string encoded;
  for (const auto& [n, v] : pairs) {
    if (!encoded.empty()) encoded.push_back('&');
    encoded += encode(n) + "=" + encode(v);
  }
  const Form round = Form::Parse(encoded);
  require(round.values() == pairs);
  Form joined = round;
  joined.append(form);
  require(joined.values().size() == round.values().size() + form.values().size());
  return 0;
}
