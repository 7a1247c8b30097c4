// The plain request and response types that handlers, the router and the
// templates see. Nothing here knows about sockets.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "http/form.h"

namespace brindlow::http {

using Headers = std::vector<std::pair<std::string, std::string>>;

struct Request {
  std::string method;    // "GET", "POST", ...
  std::string target;    // the request target as sent
  std::string path;      // the decoded path, without the query string
  std::string rawQuery;  // the text after '?', undecoded
  Headers headers;
  std::string body;
  // The query string's values only.
  Form query;
  // A URL-encoded POST/PUT/PATCH body's values first, then the query's.
  Form form;
  // Texts matched by the route's named wildcards; set by the router.
  std::vector<std::pair<std::string, std::string>> pathValues;
  // The connection's peer address ("127.0.0.1", "::1"); set by the listener.
  std::string remoteAddress;
  // Who sent the request and whether it came over HTTPS: the peer and the
  // connection's own scheme, unless a trusted proxy forwarded them
  // (http/forwarded.h sets both).
  std::string clientAddress;
  bool https = false;

  // The first header of that name, compared without regard to case.
  std::string_view header(std::string_view name) const;
  // The text the wildcard `{name}` matched, or empty text.
  std::string_view pathValue(std::string_view name) const;
};

// Builds a request from what the wire gave: splits the target, decodes the
// path, parses the query and (for a URL-encoded body) the form. Returns
// false when the target's path does not decode (the caller answers 400).
// A form past the field or size limits (form.h) still makes a request,
// with form.limit() set, which refuseOversizedForms answers.
bool makeRequest(std::string method, std::string target, Headers headers, std::string body,
                 Request& out);

// The body of an answer made while it is sent, one chunk at a time: the
// listener asks for the next chunk only when the one before has gone out,
// so a slow reader holds up the making and a connection never buffers more
// than a chunk. Called on the connection's I/O thread, one call at a time.
// More: `chunk` holds the next bytes (not empty); Done: the body is
// complete; Failed: the body cannot be completed (the stream has logged
// why), and the connection ends, so the client sees a truncated transfer.
enum class StreamStep { More, Done, Failed };
using BodyStream = std::function<StreamStep(std::string& chunk)>;

struct Response {
  int status = 200;
  Headers headers;
  std::string body;
  // When set, the body is streamed (chunked transfer encoding) and `body`
  // is not sent. A HEAD answer sends the headers alone, never calling it.
  BodyStream stream;

  // Replaces any header of that name (compared without regard to case).
  void setHeader(std::string_view name, std::string value);
  std::string_view header(std::string_view name) const;
};

// Makes `resp` a plain-text answer: the status, the text as body (in place
// of any stream), typed text/plain and marked nosniff. Other headers
// already set stay.
void answerPlainText(Response& resp, int status, std::string text);

using Handler = std::function<void(Response&, Request&)>;

// Wraps `next`: a request whose form reached a limit of Form::Parse gets
// 413 with a plain-text reason ("413 too many form fields", "413 form
// field too large") and never reaches `next`.
Handler refuseOversizedForms(Handler next);

}  // namespace brindlow::http
