// What the listener serves: a check of each request head before any body is
// read, the handler of whole requests, and which requests are slow.
#pragma once

#include <functional>

#include "http/request.h"

namespace brindlow::http {

// Looks at a request whose head alone has been read (its body is empty,
// its form holds the query's values only). Returns true when it has
// answered in `resp`: then the body is never read and the connection closes.
using HeadCheck = std::function<bool(Response& resp, Request& req)>;

struct Service {
  Handler handle;
  // Optional; run before the body is read (and before 100 Continue).
  HeadCheck checkHead;
  // Optional; true for requests whose handling may take long (a PDF, an
  // export): they run on the worker pool, off the threads that do I/O.
  std::function<bool(const Request&)> isSlow;
};

}  // namespace brindlow::http
