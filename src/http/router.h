// Routes a request by method and path pattern to one handler.
//
//   Router r;
//   r.add("GET", "/companies/{id}/edit", h);
//   r.dispatch(resp, req);  // sets req.pathValues for the chosen route
//
// Rules: the most specific pattern wins (a literal segment beats a wildcard
// in the same place; a longer literal prefix beats a shorter one); a pattern
// ending in '/' matches every path below it; GET routes answer HEAD; a path
// that only other methods match gets 405 with an Allow header (methods in
// alphabetical order); non-canonical paths get a 301 to their cleaned form
// (query string kept), and "/x" with only "/x/" registered a 301 to "/x/".
// A route added as slow says that its handler may take long (a PDF); the
// listener runs such requests off its I/O threads (isSlow).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "http/request.h"

namespace brindlow::http {

// The canonical form of a URL path: one slash between segments, no "." or
// ".." segments, a trailing slash kept, always beginning with '/'.
std::string cleanPath(std::string_view path);

class Router {
 public:
  enum class Speed { Fast, Slow };

  void add(std::string method, std::string pattern, Handler handler, Speed speed = Speed::Fast);
  // Answers the request: the matched handler, or a redirect, 404 or 405.
  // For HEAD the body is computed and then dropped by the caller.
  void dispatch(Response& resp, Request& req) const;
  // True when dispatch would call the handler of a route added as slow.
  bool isSlow(const Request& req) const;

 private:
  struct Route {
    std::string method;
    std::string pattern;
    std::vector<std::string> segments;
    bool subtree = false;  // pattern ends in '/'
    Handler handler;
    Speed speed = Speed::Fast;
  };

  // The most specific route for the method and `path`, or null.
  const Route* best(std::string_view method, const std::string& path) const;
  std::vector<Route> routes_;
};

}  // namespace brindlow::http
