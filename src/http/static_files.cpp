#include "http/static_files.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "embedded.h"
#include "http/html_escape.h"

namespace brindlow::http {
namespace {

constexpr std::string_view kPrefix = "/static/";

std::string_view contentTypeFor(std::string_view name) {
  if (name.ends_with(".css")) return "text/css; charset=utf-8";
  if (name.ends_with(".js")) return "text/javascript; charset=utf-8";
  if (name.ends_with(".html")) return "text/html; charset=utf-8";
  return "application/octet-stream";
}

const embedded::File* findFile(std::string_view name) {
  for (const embedded::File& f : embedded::staticFiles()) {
    if (f.name == name) return &f;
  }
  return nullptr;
}

void notFound(Response& resp) { answerPlainText(resp, 404, "404 page not found\n"); }

void listFolder(Response& resp) {
  std::vector<std::string_view> names;
  for (const embedded::File& f : embedded::staticFiles()) names.push_back(f.name);
  std::sort(names.begin(), names.end());
  std::string page = "<!doctype html>\n<meta charset=\"utf-8\">\n<title>/static/</title>\n<pre>\n";
  for (const std::string_view name : names) {
    const std::string escaped = escapeHtml(name);
    page += "<a href=\"" + escaped + "\">" + escaped + "</a>\n";
  }
  page += "</pre>\n";
  resp.status = 200;
  resp.setHeader("Content-Type", "text/html; charset=utf-8");
  resp.setHeader("Content-Length", std::to_string(page.size()));
  resp.body = std::move(page);
}

// Digits only, no sign; nullopt when empty, not digits or too large.
std::optional<uint64_t> readOffset(std::string_view text) {
  if (text.empty() || text.size() > 18) return std::nullopt;
  uint64_t v = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<uint64_t>(c - '0');
  }
  return v;
}

std::string_view trimBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

struct ByteRange {
  uint64_t first = 0, last = 0;  // inclusive
};

// What a Range header asks of a file of `size` bytes.
struct RangeRequest {
  enum Kind { kWhole, kRanges, kUnsatisfiable } kind = kWhole;
  std::vector<ByteRange> ranges;  // the satisfiable ones, clipped to the file
};

// Adds the part of the file that one "first-last", "first-" or "-suffix"
// asks for, when there is one. False when the text is not of that form.
bool addRange(std::string_view rangeText, uint64_t size, std::vector<ByteRange>& satisfiable) {
  const std::size_t dash = rangeText.find('-');
  if (dash == std::string_view::npos) return false;
  const std::string_view a = trimBlanks(rangeText.substr(0, dash));
  const std::string_view b = trimBlanks(rangeText.substr(dash + 1));
  if (a.empty()) {  // the last b bytes
    const auto length = readOffset(b);
    if (!length) return false;
    if (*length > 0 && size > 0) satisfiable.push_back({size - std::min(*length, size), size - 1});
    return true;
  }
  const auto first = readOffset(a);
  if (!first) return false;
  std::optional<uint64_t> last;
  if (!b.empty()) {
    last = readOffset(b);
    if (!last || *last < *first) return false;
  }
  if (*first < size) satisfiable.push_back({*first, last ? std::min(*last, size - 1) : size - 1});
  return true;
}

// A header that is not a well-formed "bytes=" range set is ignored (the
// whole file is sent), which the protocol allows.
RangeRequest parseRange(std::string_view header, uint64_t size) {
  RangeRequest result;
  header = trimBlanks(header);
  if (!header.starts_with("bytes=")) return result;
  std::string_view rest = header.substr(6);
  std::vector<ByteRange> satisfiable;
  bool any = false;
  for (;;) {
    const std::size_t comma = rest.find(',');
    const std::string_view rangeText = trimBlanks(rest.substr(0, comma));
    if (!rangeText.empty()) {  // empty list elements are allowed
      any = true;
      if (!addRange(rangeText, size, satisfiable)) return result;
    }
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  if (!any) return result;
  result.kind = satisfiable.empty() ? RangeRequest::kUnsatisfiable : RangeRequest::kRanges;
  result.ranges = std::move(satisfiable);
  return result;
}

void serveFile(Response& resp, const Request& req, const embedded::File& file) {
  const std::string_view data = file.data;
  const uint64_t size = data.size();
  resp.setHeader("Accept-Ranges", "bytes");
  resp.setHeader("Content-Type", std::string(contentTypeFor(file.name)));

  // An If-Range condition can never hold: the files carry no validators,
  // so such a request gets the whole file.
  const std::string_view rangeHeader = req.header("Range");
  RangeRequest range;
  if (!rangeHeader.empty() && req.header("If-Range").empty()) range = parseRange(rangeHeader, size);

  if (range.kind == RangeRequest::kUnsatisfiable) {
    answerPlainText(resp, 416, "416 requested range not satisfiable\n");
    resp.setHeader("Content-Range", "bytes */" + std::to_string(size));
    return;
  }
  // Several ranges would need a multipart answer; the whole file is a
  // correct answer to them as well.
  if (range.kind == RangeRequest::kRanges && range.ranges.size() == 1) {
    const ByteRange r = range.ranges.front();
    resp.status = 206;
    resp.setHeader("Content-Range", "bytes " + std::to_string(r.first) + "-" + std::to_string(r.last) +
                                        "/" + std::to_string(size));
    resp.body.assign(data.substr(r.first, r.last - r.first + 1));
  } else {
    resp.status = 200;
    resp.body.assign(data);
  }
  resp.setHeader("Content-Length", std::to_string(resp.body.size()));
}

}  // namespace

void serveStatic(Response& resp, const Request& req) {
  if (!req.path.starts_with(kPrefix)) {
    notFound(resp);
    return;
  }
  const std::string_view name = std::string_view(req.path).substr(kPrefix.size());
  if (name.empty()) {
    listFolder(resp);
    return;
  }
  // Only a plain name from the embedded set is ever served: anything with a
  // slash ("app.css/", "x/../app.css", a decoded %2F) or a dot segment is
  // simply not such a name.
  const embedded::File* file = findFile(name);
  if (file == nullptr) {
    notFound(resp);
    return;
  }
  serveFile(resp, req, *file);
}

}  // namespace brindlow::http
