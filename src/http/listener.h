// The HTTP/1.1 server on Boost.Beast: `threads` threads, each running an
// io_context of its own that the acceptor hands connections to in turn;
// any number of keep-alive connections, pipelined requests answered in
// order, Expect: 100-continue answered, bodies up to 10 MiB (413 beyond).
// No TLS and no time-outs.
#pragma once

#include <string>

#include "http/request.h"

namespace brindlow::http {

constexpr std::size_t kMaxBodyBytes = 10 * 1024 * 1024;

// Listens on "host:port" (an empty host listens on all interfaces) and
// serves until a failure; returns the failure's text. `handler` is called
// from several threads at once. HEAD answers keep the headers (including
// Content-Length) and drop the body.
std::string serve(const std::string& listenAddr, const Handler& handler, unsigned threads);

}  // namespace brindlow::http
