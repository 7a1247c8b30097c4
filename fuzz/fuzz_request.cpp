// Raw HTTP request bytes through request building, the router and every
// handler of the real Server (over a MemoryRepository, without a socket).
// An input may hold several requests one after the other, so the fuzzer can
// create records and then act on them; each input starts from an empty
// store. Every answer must be one the program is specified to give.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "check.h"
#include "server_fixture.h"

namespace {

using namespace brindlow;

struct RawRequest {
  std::string method;
  std::string target;
  http::Headers headers;
  std::string body;
};

bool takeLine(std::string_view& in, std::string_view& line) {
  const size_t end = in.find('\n');
  if (end == std::string_view::npos) return false;
  line = in.substr(0, end);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  in.remove_prefix(end + 1);
  return true;
}

bool wireByte(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u > 0x20 && u != 0x7f;
}

// Splits the bytes the way an HTTP/1.1 parser would; anything it would
// refuse ends the input (the listener answers 400 and closes).
std::vector<RawRequest> splitRequests(std::string_view in) {
  std::vector<RawRequest> out;
  while (!in.empty() && out.size() < 16) {
    std::string_view line;
    if (!takeLine(in, line)) break;
    const size_t sp1 = line.find(' ');
    const size_t sp2 = line.rfind(' ');
    if (sp1 == std::string_view::npos || sp2 == sp1) break;
    RawRequest r;
    r.method = std::string(line.substr(0, sp1));
    r.target = std::string(line.substr(sp1 + 1, sp2 - sp1 - 1));
    if (r.method.empty() || r.target.empty()) break;
    bool bad = false;
    for (const char c : r.method) bad = bad || !(c >= 'A' && c <= 'Z');
    for (const char c : r.target) bad = bad || !wireByte(c);
    if (bad) break;
    size_t contentLength = 0;
    while (takeLine(in, line) && !line.empty()) {
      const size_t colon = line.find(':');
      if (colon == std::string_view::npos || colon == 0) return out;
      std::string_view value = line.substr(colon + 1);
      while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
      std::string name(line.substr(0, colon));
      std::string lower = name;
      for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (lower == "content-length") {
        contentLength = 0;
        for (const char c : value) {
          if (c < '0' || c > '9' || contentLength > in.size()) return out;
          contentLength = contentLength * 10 + static_cast<size_t>(c - '0');
        }
      }
      r.headers.emplace_back(std::move(name), std::string(value));
    }
    if (contentLength > in.size()) break;
    r.body = std::string(in.substr(0, contentLength));
    in.remove_prefix(contentLength);
    out.push_back(std::move(r));
  }
  return out;
}

void checkAnswer(const RawRequest& r, const http::Response& resp) {
  switch (resp.status) {
    case 200:
      break;
    case 301:
      FUZZ_CHECK(!resp.header("Location").empty());
      return;
    case 206:  // byte ranges of static files
    case 400:
    case 403:
    case 404:
    case 416:
      return;
    case 405: {
      const std::string_view allow = resp.header("Allow");
      FUZZ_CHECK(allow.find("GET") != std::string_view::npos);
      FUZZ_CHECK(allow.find("HEAD") != std::string_view::npos);
      return;
    }
    default:  // 500 is a template that failed; 501 a handler not written
      std::fprintf(stderr, "%s %s: status %d\n", r.method.c_str(), r.target.c_str(), resp.status);
      FUZZ_CHECK(!"an answer the program never gives");
  }
  const std::string_view type = resp.header("Content-Type");
  if (type == "application/pdf") {
    FUZZ_CHECK(r.method == "POST");
    FUZZ_CHECK(resp.body.rfind("%PDF-", 0) == 0);
    FUZZ_CHECK(resp.header("Content-Length") == std::to_string(resp.body.size()));
    FUZZ_CHECK(resp.body.find("%%EOF") != std::string::npos);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::resetServer();
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  for (RawRequest& r : splitRequests(in)) {
    const RawRequest copy = r;
    const http::Response resp = fuzz::call(std::move(r.method), std::move(r.target),
                                           std::move(r.body), std::move(r.headers));
    checkAnswer(copy, resp);
  }
  return 0;
}
