// Line loggers: a prefix, the local date and time, for the error log the
// source position of the call, then the message. Each line is written whole,
// also when several threads log at once.
//
//   info.log("GET /main 2ms");   // INFO\t2025/03/14 09:26:53 GET /main 2ms
//   errl.log("render main: x");  // ERROR\t2025/03/14 09:26:53 templates.cpp:42: render main: x
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <source_location>
#include <string>
#include <string_view>

#include "clock.h"

namespace brindlow {

// Text from outside (a request's path, a form's field, an engine's
// reason) made safe for a log line: control bytes (below 0x20, and 0x7F)
// are written as %XX, so that no text can end a line or start a forged
// one. Every log line that carries such text writes it through this.
//
//   errl.log(fmt::format("could not record invoice {}: {}", printable(number), ...));
std::string printable(std::string_view text);

class Logger {
 public:
  // Receives each finished line, line break included.
  using Sink = std::function<void(std::string_view line)>;

  // `prefix` starts each line as given ("INFO\t", "ERROR\t").
  Logger(Sink sink, std::string prefix, bool withSource, const Clock& clock = systemClock());
  // A logger writing to standard output or standard error (fd 1 or 2).
  static Logger toFd(int fd, std::string prefix, bool withSource);

  // Adds a line break when the message has none.
  void log(std::string_view message,
           std::source_location where = std::source_location::current()) const;

 private:
  Sink sink_;
  std::string prefix_;
  bool withSource_;
  const Clock* clock_;
  std::shared_ptr<std::mutex> mu_;  // serialises the sink
};

}  // namespace brindlow
