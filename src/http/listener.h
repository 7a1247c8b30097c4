// The HTTP/1.1 server on Boost.Beast: I/O threads, each running an
// io_context of its own that the acceptor hands connections to in turn;
// keep-alive connections, pipelined requests answered in order, Expect:
// 100-continue answered, bodies up to 10 MiB (413 beyond). No TLS.
//
// Every connection runs against deadlines (ListenerLimits), and the number
// of open connections is capped (see connections.h for whom the cap
// closes). The service's head check runs before any body is read; slow
// requests are handled on a bounded worker pool, so that the I/O threads
// go on serving everyone else meanwhile.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

#include "http/service.h"

namespace brindlow::http {

constexpr std::size_t kMaxBodyBytes = 10 * 1024 * 1024;

struct ListenerLimits {
  // A request head must be complete this long after the connection was
  // accepted (the first) or after its first byte arrived (every later one).
  std::chrono::milliseconds head{std::chrono::seconds(20)};
  // The longest wait for the next bytes of a body.
  std::chrono::milliseconds bodyGap{std::chrono::seconds(20)};
  // Writing one answer, 100 Continue included; of a streamed answer, its
  // head and then each chunk.
  std::chrono::milliseconds write{std::chrono::seconds(30)};
  // Waiting for the first byte of the next request on a kept-alive connection.
  std::chrono::milliseconds idle{std::chrono::seconds(60)};
  // Reading and dropping what a client still sends after the answer that
  // closes its connection.
  std::chrono::milliseconds drain{std::chrono::seconds(5)};
  // Open connections at most; 0: from the open-file limit, less the
  // descriptors already open when serving begins (connectionCapFor).
  std::size_t maxConnections = 0;
};

struct ListenerOptions {
  unsigned ioThreads = 1;
  // Threads and queue of the worker pool for slow requests; a slow request
  // that finds the queue full is answered 503. The queue takes bursts (a
  // benchmark's 16 parallel invoices on two workers) and keeps a flood of
  // them from waiting ever longer.
  unsigned workers = 2;
  std::size_t queuedJobs = 64;
  ListenerLimits limits;
};

// The options of the shipped program for a machine with `cores` cores: one
// I/O thread per core, a worker per two (at least two).
ListenerOptions defaultListenerOptions(unsigned cores);

// Listens on "host:port" (an empty host listens on all interfaces) and
// serves until a failure; returns the failure's text. The service's
// functions are called from several threads at once. HEAD answers keep the
// headers (including Content-Length) and drop the body. An answer with a
// stream (Response::stream) goes out in chunks as the stream makes them.
std::string serve(const std::string& listenAddr, const Service& service, const ListenerOptions& options);

}  // namespace brindlow::http
