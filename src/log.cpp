/*
 * Builds each log line in a memory buffer and hands it to a sink in one call, under a mutex. The
 * logger made for a descriptor uses a sink that writes until the line is out or an error other
 * than an interruption stops it. Escaping control bytes is a separate step for callers; the logger
 * itself adds the message unchanged.
 */
#include "log.h"

#include <cerrno>
#include <unistd.h>

#include <fmt/format.h>

namespace brindlow {
namespace {

std::string_view baseName(std::string_view path) {
  const auto slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// One write(2) per line, so lines stay whole also beside other writers of
// the descriptor; the loop only finishes a short write.
void writeAll(int fd, std::string_view line) {
  while (!line.empty()) {
    const ssize_t n = ::write(fd, line.data(), line.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return;  // nowhere left to report a failing log
    }
    line.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace

std::string printable(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (const char ch : text) {
    // Where char is signed, bytes from 0x80 up would compare as negative and be escaped, breaking
    // UTF-8 text. A line feed becomes %0A.
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == 0x7F) {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    } else {
      out.push_back(ch);
    }
  }
  return out;
}

// Copies of a logger share one mutex, so they also take turns at the sink. The clock is held by
// address and must outlive them all.
Logger::Logger(Sink sink, std::string prefix, bool withSource, const Clock& clock)
    : sink_(std::move(sink)),
      prefix_(std::move(prefix)),
      withSource_(withSource),
      clock_(&clock),
      mu_(std::make_shared<std::mutex>()) {}

Logger Logger::toFd(int fd, std::string prefix, bool withSource) {
  return Logger([fd](std::string_view line) { writeAll(fd, line); }, std::move(prefix),
                withSource);
}

void Logger::log(std::string_view message, std::source_location where) const {
  const LocalTime t = toLocal(clock_->now());
  fmt::memory_buffer line;
  line.append(prefix_);
  fmt::format_to(std::back_inserter(line), "{:04}/{:02}/{:02} {:02}:{:02}:{:02} ", t.year, t.month,
                 t.day, t.hour, t.minute, t.second);
  if (withSource_) {
    fmt::format_to(std::back_inserter(line), "{}:{}: ", baseName(where.file_name()), where.line());
  }
  line.append(message);
  if (message.empty() || message.back() != '\n') line.push_back('\n');

  // The line is formatted before the lock is taken, so threads wait only for the sink.
  std::lock_guard lock(*mu_);
  sink_(std::string_view(line.data(), line.size()));
}

}  // namespace brindlow
