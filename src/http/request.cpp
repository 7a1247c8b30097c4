/*
 * Turns the raw pieces of a request into a Request and gives handlers the helpers they answer
 * with. makeRequest splits the target, checks the decoded path, then fills the query and the form;
 * a form limit hit on the way stays recorded in the form until the wrapper from
 * refuseOversizedForms turns it into a 413. Header lookups on requests and responses share one
 * case-insensitive search.
 */
#include "http/request.h"

#include <algorithm>

#include "ascii.h"
#include "utf8.h"

namespace brindlow::http {
namespace {

std::string_view trimBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// The view points into `headers`, so changing them can invalidate it. An absent header and one
// with an empty value look alike.
std::string_view findHeader(const Headers& headers, std::string_view name) {
  for (const auto& [n, v] : headers) {
    if (equalsIgnoreCase(n, name)) return v;
  }
  return {};
}

// The path-and-query part of a target: an origin-form target as it is, an
// absolute-form one ("http://host/p?q") without scheme and authority.
// Empty text when the target is of neither form ("*", "x").
std::string_view pathAndQuery(std::string_view target) {
  if (target.starts_with('/')) return target;
  for (std::string_view scheme : {"http://", "https://"}) {
    if (!startsWithIgnoreCase(target, scheme)) continue;
    const std::string_view rest = target.substr(scheme.size());
    const std::size_t start = rest.find_first_of("/?");
    if (start == std::string_view::npos) return "/";
    return rest.substr(start);
  }
  return {};
}

bool hasFormBody(std::string_view method, std::string_view contentType) {
  if (method != "POST" && method != "PUT" && method != "PATCH") return false;
  // Parameters are cut off first, so "application/x-www-form-urlencoded; charset=utf-8" still
  // counts as a form.
  const std::string_view mediaType = trimBlanks(contentType.substr(0, contentType.find(';')));
  return equalsIgnoreCase(mediaType, "application/x-www-form-urlencoded");
}

}  // namespace

std::string_view Request::header(std::string_view name) const { return findHeader(headers, name); }

std::string_view Request::pathValue(std::string_view name) const {
  for (const auto& [n, v] : pathValues) {
    if (n == name) return v;
  }
  return {};
}

bool makeRequest(std::string method, std::string target, Headers headers, std::string body,
                 Request& out) {
  const std::string_view pq = pathAndQuery(target);
  if (pq.empty()) return false;
  const std::size_t question = pq.find('?');
  std::string_view rawPath = pq.substr(0, question);
  if (rawPath.empty()) rawPath = "/";  // "http://host?q"
  std::string path;
  // Checked after decoding, so that an escaped "%00" is caught too. Until this passes nothing is
  // written to `out`, which a false return therefore leaves untouched.
  if (!urlDecode(rawPath, path, false) || !validUtf8(path) ||
      path.find('\0') != std::string::npos) {
    return false;
  }

  out.rawQuery = question == std::string_view::npos ? std::string() : std::string(pq.substr(question + 1));
  out.path = std::move(path);
  out.query = Form::Parse(out.rawQuery);
  // The body may hold what the query left of the field limit, so that the
  // form as a whole stays within it; a form past a limit is refused later
  // (refuseOversizedForms), with what was read up to the limit.
  out.form = hasFormBody(method, findHeader(headers, "Content-Type")) && out.query.limit() == FormLimit::None
                 ? Form::Parse(body, kMaxFormFields - out.query.fieldsRead())
                 : Form();
  // Appended after the body's values, so that a lookup of the first value prefers the body.
  out.form.append(out.query);
  // The moves come last: `pq` and `rawPath` are views into `target`, and the form parsing above
  // still reads the method, headers and body.
  out.method = std::move(method);
  out.target = std::move(target);
  out.headers = std::move(headers);
  out.body = std::move(body);
  out.pathValues.clear();
  return true;
}

void Response::setHeader(std::string_view name, std::string value) {
  // The first match keeps its place and its spelling, and later duplicates go: setting "a" to 9 in
  // A:1, b:2, a:3 leaves A:9, b:2.
  auto it = std::find_if(headers.begin(), headers.end(),
                         [&](const auto& h) { return equalsIgnoreCase(h.first, name); });
  if (it == headers.end()) {
    headers.emplace_back(std::string(name), std::move(value));
    return;
  }
  it->second = std::move(value);
  headers.erase(std::remove_if(std::next(it), headers.end(),
                               [&](const auto& h) { return equalsIgnoreCase(h.first, name); }),
                headers.end());
}

std::string_view Response::header(std::string_view name) const { return findHeader(headers, name); }

Handler refuseOversizedForms(Handler next) {
  return [next = std::move(next)](Response& resp, Request& req) {
    switch (req.form.limit()) {
      case FormLimit::None:
        next(resp, req);
        return;
      case FormLimit::TooManyFields:
        answerPlainText(resp, 413, "413 too many form fields\n");
        return;
      case FormLimit::ValueTooLarge:
        answerPlainText(resp, 413, "413 form field too large\n");
        return;
    }
  };
}

void answerPlainText(Response& resp, int status, std::string text) {
  resp.status = status;
  resp.setHeader("Content-Type", "text/plain; charset=utf-8");
  resp.setHeader("X-Content-Type-Options", "nosniff");
  resp.body = std::move(text);
  // A stream left set would be sent instead of the text.
  resp.stream = nullptr;
}

}  // namespace brindlow::http
