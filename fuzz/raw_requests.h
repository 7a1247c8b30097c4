// Raw HTTP request bytes split into requests the way an HTTP/1.1 parser
// would, for the fuzz targets that feed the program's routes.
#pragma once

#include <cctype>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "http/request.h"

namespace brindlow::fuzz {

// One parsed request; the strings are copies, so it outlives the input bytes it was cut from.
struct RawRequest {
  std::string method;
  std::string target;
  http::Headers headers;
  std::string body;
};

// Moves one line from the front of `in` to `line`, a view into the same bytes. A bare line feed
// ends a line as well as CR LF. Without a line feed it returns false and leaves both arguments
// unchanged.
inline bool takeLine(std::string_view& in, std::string_view& line) {
  const size_t end = in.find('\n');
  if (end == std::string_view::npos) return false;
  line = in.substr(0, end);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  in.remove_prefix(end + 1);
  return true;
}

// The cast matters where char is signed: bytes from 0x80 up would be negative and fail the
// comparison, but they are accepted here.
inline bool wireByte(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u > 0x20 && u != 0x7f;
}

// Splits the bytes the way an HTTP/1.1 parser would; anything it would
// refuse ends the input (the listener answers 400 and closes).
inline std::vector<RawRequest> splitRequests(std::string_view in) {
  std::vector<RawRequest> out;
  while (!in.empty() && out.size() < 16) {
    std::string_view line;
    if (!takeLine(in, line)) break;
    // Cutting at the first and last space leaves extra spaces in the target, where wireByte
    // refuses them: "GET /a b HTTP/1.1" gives the target "/a b". With a single space both
    // positions are equal and the line is refused.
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
          // The bound is tested before each multiplication, so the number cannot overflow. With 5
          // bytes left, "123" grows to 1, then 12, and stops at the 3 because 12 exceeds 5.
          if (c < '0' || c > '9' || contentLength > in.size()) return out;
          contentLength = contentLength * 10 + static_cast<size_t>(c - '0');
        }
      }
      r.headers.emplace_back(std::move(name), std::string(value));
    }
    // The last digit is added after the test in the loop, and later header lines shrink `in`, so
    // the final length is compared once more.
    if (contentLength > in.size()) break;
    r.body = std::string(in.substr(0, contentLength));
    in.remove_prefix(contentLength);
    out.push_back(std::move(r));
  }
  return out;
}

}  // namespace brindlow::fuzz
