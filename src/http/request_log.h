// The request log: one info line per request, "METHOD PATH SPAN".
#pragma once

#include <chrono>
#include <string>

#include "http/request.h"
#include "log.h"

namespace brindlow::http {

// A span in the log's notation, rounded to the nearest millisecond (halves
// away from zero): 0s, 3ms, 1.5s, 2m3.004s, 1h0m0.25s.
std::string formatSpan(std::chrono::nanoseconds span);

// Wraps `next`: after it returns, writes "%s %s %s" with the method, the
// decoded path (through `printable`, so that a "%0A" in it can never split
// or forge a line) and the elapsed span on `info`.
Handler logging(Handler next, const Logger& info, const Clock& clock = systemClock());

}  // namespace brindlow::http
