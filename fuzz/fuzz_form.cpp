// URL and form decoding, against what an encoding means rather than another
// decoder: a table of known encodings; every '%' must start an escape of
// two hex digits; arbitrary bytes, percent-encoded in any mix of escaped and
// literal bytes and hex case, decode back to themselves ('+' standing for a
// space in form text only); and Form::Parse on arbitrary bytes (its lookups
// agree with each other, every value is valid UTF-8) and on encoded pairs
// (every pair of valid UTF-8 comes back as it was; others are dropped).
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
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
using brindlow::http::urlDecode;

constexpr bool kQuery = false;  // '+' is itself
constexpr bool kFormText = true;  // '+' is a space

struct Known {
  std::string_view encoded;
  bool plusIsSpace;
  bool decodes;
  std::string_view decoded;
};

constexpr std::string_view operator""_b(const char* s, size_t n) { return {s, n}; }

const Known kKnown[] = {
    {"", kQuery, true, ""},
    {"plain-text_1.2~", kQuery, true, "plain-text_1.2~"},
    {"a%20b", kQuery, true, "a b"},
    {"a+b", kQuery, true, "a+b"},
    {"a+b", kFormText, true, "a b"},
    {"++", kFormText, true, "  "},
    {"%2B", kFormText, true, "+"},
    {"%2b", kQuery, true, "+"},
    {"%25", kFormText, true, "%"},
    {"%2541", kFormText, true, "%41"},  // decoded once, not again
    {"%41%62%63", kQuery, true, "Abc"},
    {"%e2%82%ac", kFormText, true, "\xE2\x82\xAC"},
    {"%E2%82%AC", kFormText, true, "\xE2\x82\xAC"},
    {"%00", kQuery, true, "\0"_b},
    {"a%00b", kFormText, true, "a\0b"_b},
    {"%FF%fe", kQuery, true, "\xFF\xFE"},
    {"%C3%B8l+og+br%C3%B8d", kFormText, true, "\xC3\xB8l og br\xC3\xB8" "d"},
    {"=&?#/", kQuery, true, "=&?#/"},
    {"%", kQuery, false, ""},
    {"%4", kQuery, false, ""},
    {"a%2", kFormText, false, ""},
    {"100%", kFormText, false, ""},
    {"%G1", kQuery, false, ""},
    {"%1G", kQuery, false, ""},
    {"%zz", kFormText, false, ""},
    {"%%41", kQuery, false, ""},
    {"%-1", kQuery, false, ""},
    {"% 1", kQuery, false, ""},
    {"%+1", kFormText, false, ""},
    {"%0x", kQuery, false, ""},
    {"ok%20then%", kFormText, false, ""},
};

struct KnownForm {
  std::string_view encoded;
  std::vector<std::pair<std::string, std::string>> values;
};

const std::vector<KnownForm>& knownForms() {
  static const std::vector<KnownForm> forms = {
      {"a=1&b=x+y&a=2", {{"a", "1"}, {"b", "x y"}, {"a", "2"}}},
      {"first+name=Ann+Lee", {{"first name", "Ann Lee"}}},
      {"q=1%2B1%3D2", {{"q", "1+1=2"}}},
      {"a=b=c", {{"a", "b=c"}}},
      {"flag&x=", {{"flag", ""}, {"x", ""}}},
      {"&&a=1&&", {{"a", "1"}}},
      {"x=%zz&y=2&z=%FF&w=%C3%B8", {{"y", "2"}, {"w", "\xC3\xB8"}}},  // broken escape, not UTF-8
  };
  return forms;
}

void checkKnown() {
  for (const Known& k : kKnown) {
    std::string got;
    const bool ok = urlDecode(k.encoded, got, k.plusIsSpace);
    if (ok != k.decodes || (ok && got != k.decoded)) {
      std::fprintf(stderr, "urlDecode(\"%.*s\", %s) is wrong\n", static_cast<int>(k.encoded.size()),
                   k.encoded.data(), k.plusIsSpace ? "form text" : "query");
      std::abort();
    }
  }
  for (const KnownForm& k : knownForms()) {
    if (Form::Parse(k.encoded).values() != k.values) {
      std::fprintf(stderr, "Form::Parse(\"%.*s\") is wrong\n", static_cast<int>(k.encoded.size()),
                   k.encoded.data());
      std::abort();
    }
  }
}

// How a byte is written by the encoder below.
enum class Spelling { Literal, Upper, Lower, Plus };

// Percent-encodes `bytes`, each byte as `spell(index, byte)` asks; a byte
// that cannot stand for itself ('%' always, '+' in form text) is escaped.
template <typename Spell>
std::string encode(std::string_view bytes, bool plusIsSpace, Spell spell) {
  static constexpr char kUpper[] = "0123456789ABCDEF";
  static constexpr char kLower[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < bytes.size(); ++i) {
    const auto u = static_cast<unsigned char>(bytes[i]);
    Spelling s = spell(i, u);
    if (s == Spelling::Plus && !(plusIsSpace && u == ' ')) s = Spelling::Upper;
    if (s == Spelling::Literal && (u == '%' || (plusIsSpace && u == '+'))) s = Spelling::Lower;
    switch (s) {
      case Spelling::Literal:
        out.push_back(bytes[i]);
        break;
      case Spelling::Plus:
        out.push_back('+');
        break;
      case Spelling::Upper:
      case Spelling::Lower: {
        const char* hex = s == Spelling::Upper ? kUpper : kLower;
        out.push_back('%');
        out.push_back(hex[u >> 4]);
        out.push_back(hex[u & 15]);
        break;
      }
    }
  }
  return out;
}

// Whether every '%' of `in` starts an escape of two hex digits.
bool escapesWellFormed(std::string_view in) {
  for (size_t i = 0; i < in.size(); ++i) {
    if (in[i] != '%') continue;
    if (i + 2 >= in.size() || !std::isxdigit(static_cast<unsigned char>(in[i + 1])) ||
        !std::isxdigit(static_cast<unsigned char>(in[i + 2]))) {
      return false;
    }
  }
  return true;
}

size_t countOf(std::string_view in, char c) {
  size_t n = 0;
  for (const char x : in) n += x == c ? 1 : 0;
  return n;
}

// The bytes of `in` with '+' read as a space.
std::string plusAsSpace(std::string_view in) {
  std::string out(in);
  for (char& c : out) {
    if (c == '+') c = ' ';
  }
  return out;
}

void checkDecode(std::string_view in) {
  for (const bool plus : {kQuery, kFormText}) {
    std::string got;
    const bool ok = urlDecode(in, got, plus);
    FUZZ_CHECK(ok == escapesWellFormed(in));
    if (!ok) continue;
    // Each escape is three bytes for one; every other byte is one for one.
    FUZZ_CHECK(got.size() == in.size() - 2 * countOf(in, '%'));
    if (countOf(in, '%') == 0) FUZZ_CHECK(got == (plus ? plusAsSpace(in) : std::string(in)));
  }

  // The input as the bytes to encode, spelled in several ways; the mixed
  // spelling takes its choices from the bytes, so the fuzzer steers it.
  const auto literal = [](size_t, unsigned char) { return Spelling::Literal; };
  const auto upper = [](size_t, unsigned char) { return Spelling::Upper; };
  const auto lower = [](size_t, unsigned char) { return Spelling::Lower; };
  const auto mixed = [&in](size_t i, unsigned char u) {
    const auto prev = static_cast<unsigned char>(i > 0 ? in[i - 1] : 0);
    return static_cast<Spelling>((u ^ prev ^ i) & 3);
  };
  for (const bool plus : {kQuery, kFormText}) {
    for (const std::string& encoded :
         {encode(in, plus, literal), encode(in, plus, upper), encode(in, plus, lower),
          encode(in, plus, mixed)}) {
      std::string got;
      FUZZ_CHECK(urlDecode(encoded, got, plus));
      FUZZ_CHECK(got == in);
    }
  }
}

// What a form keeps as a user's text, judged here without the code under
// test: well-formed UTF-8 with no control character but tab, CR and LF.
bool acceptableText(const std::string& s) {
  for (const char c : s) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 && u != '\t' && u != '\r' && u != '\n') return false;
  }
  return brindlow::fuzz::referenceValidUtf8(s);
}

void checkForm(std::string_view in) {
  // Arbitrary bytes: lookups agree with the value list.
  const Form form = Form::Parse(in);
  for (const auto& [name, value] : form.values()) {
    FUZZ_CHECK(acceptableText(name) && acceptableText(value));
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
      if (inValue && !name.empty() && acceptableText(name) && acceptableText(current)) {
        pairs.emplace_back(name, current);
      }
      current.clear();
      name.clear();
      inValue = false;
    } else {
      current.push_back(c);
    }
  }
  // '&' and '=' escaped, the rest as a browser might send it: spaces as '+'.
  const auto browser = [](size_t, unsigned char u) {
    if (u == ' ') return Spelling::Plus;
    return std::isalnum(u) || u == '-' || u == '_' || u == '.' || u == '~' ? Spelling::Literal
                                                                           : Spelling::Upper;
  };
  std::string encoded;
  for (const auto& [n, v] : pairs) {
    if (!encoded.empty()) encoded.push_back('&');
    encoded += encode(n, kFormText, browser) + "=" + encode(v, kFormText, browser);
  }
  const Form round = Form::Parse(encoded);
  FUZZ_CHECK(round.values() == pairs);
  Form joined = round;
  joined.append(form);
  FUZZ_CHECK(joined.values().size() == round.values().size() + form.values().size());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  checkKnown();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  checkDecode(in);
  checkForm(in);
  return 0;
}
