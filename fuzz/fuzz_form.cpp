// URL and form decoding: urlDecode against a plain reference decoder, and
// Form::Parse on arbitrary bytes (its lookups agree with each other, every
// value is valid UTF-8) and on encoded pairs (every pair of valid UTF-8
// comes back as it was; others are dropped).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "check.h"
#include "http/form.h"
#include "utf8_reference.h"

namespace {

using brindlow::http::Form;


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
    FUZZ_CHECK(ok == referenceDecode(in, want, plus));
    if (ok) FUZZ_CHECK(got == want);
  }

  // Arbitrary bytes: lookups agree with the value list.
  const Form form = Form::Parse(in);
  for (const auto& [name, value] : form.values()) {
    FUZZ_CHECK(brindlow::fuzz::referenceValidUtf8(name) && brindlow::fuzz::referenceValidUtf8(value));
    const auto all = form.all(name);
    FUZZ_CHECK(form.has(name));
    FUZZ_CHECK(!all.empty());
    FUZZ_CHECK(form.get(name) == all.front());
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
      if (inValue && !name.empty() && brindlow::fuzz::referenceValidUtf8(name) &&
          brindlow::fuzz::referenceValidUtf8(current)) {
        pairs.emplace_back(name, current);
      }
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
  FUZZ_CHECK(round.values() == pairs);
  Form joined = round;
  joined.append(form);
  FUZZ_CHECK(joined.values().size() == round.values().size() + form.values().size());
  return 0;
}
