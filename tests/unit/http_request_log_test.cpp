/*
 * Checks how a time span is printed and what the logging wrapper writes for a request. A table
 * covers formatSpan on its own. The fixture then wraps a handler in logging, sends it one request
 * and returns the captured lines. Its manual clock is shared by the logger, the wrapper and the
 * handlers, so a handler that advances the clock sets exactly the span that ends up in the line.
 */
#include "http/request_log.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include <fmt/format.h>

namespace brindlow {

namespace http {
namespace {

using std::chrono::microseconds;
using std::chrono::milliseconds;
using std::chrono::nanoseconds;

TEST(FormatSpanTest, RoundsToMillisecondsAndPrintsUnits) {
  struct Case {
    nanoseconds span;
    const char* want;
  };
  // Rounding to whole milliseconds comes before the units are chosen, so 999'500 microseconds
  // become 1000 ms and print as 1s, not 1000ms. Zero units inside a longer span stay (1h0m0s), but
  // trailing zeros of the fraction go (2.05s). The smallest int64 is included because its
  // magnitude does not fit in an int64, so simply negating it would overflow.
  const Case kCases[] = {
      {nanoseconds(0), "0s"},
      {microseconds(400), "0s"},
      {nanoseconds(499'999), "0s"},
      {microseconds(500), "1ms"},  // halves away from zero
      {microseconds(1'499), "1ms"},
      {microseconds(1'500), "2ms"},
      {milliseconds(3), "3ms"},
      {milliseconds(250), "250ms"},
      {microseconds(999'499), "999ms"},
      {microseconds(999'500), "1s"},
      {milliseconds(1000), "1s"},
      {microseconds(1'499'600), "1.5s"},
      {milliseconds(2000), "2s"},
      {milliseconds(2050), "2.05s"},
      {milliseconds(59'999), "59.999s"},
      {milliseconds(60'000), "1m0s"},
      {milliseconds(123'004), "2m3.004s"},
      {std::chrono::minutes(10), "10m0s"},
      {milliseconds(3'600'000), "1h0m0s"},
      {milliseconds(3'600'250), "1h0m0.25s"},
      {milliseconds(3'723'000), "1h2m3s"},
      {std::chrono::hours(100), "100h0m0s"},
      {microseconds(-500), "-1ms"},
      {milliseconds(-1500), "-1.5s"},
      {nanoseconds(std::numeric_limits<int64_t>::max()), "2562047h47m16.855s"},
      {nanoseconds(std::numeric_limits<int64_t>::min()), "-2562047h47m16.855s"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(formatSpan(c.span), c.want);
  }
}

class LoggingTest : public ::testing::Test {
 protected:
  // One request through `logging` around `handler`; the lines written.
  std::vector<std::string> run(const char* method, const char* target, Handler handler) {
    std::vector<std::string> lines;
    // The sink appends to a local vector through a reference, so lines is declared first and
    // outlives the logger.
    Logger info([&lines](std::string_view line) { lines.emplace_back(line); }, "INFO\t", false, clock_);
    const Handler logged = logging(std::move(handler), info, clock_);
    Request req;
    EXPECT_TRUE(makeRequest(method, target, {}, "", req));
    Response resp;
    // Swallows only the exception type the tests throw, so the lines written up to that point can
    // still be returned.
    try {
      logged(resp, req);
    } catch (const std::runtime_error&) {
    }
    return lines;
  }

  ManualClock clock_{Time(std::chrono::system_clock::time_point(std::chrono::seconds(1'700'000'000)),
                          std::chrono::steady_clock::time_point())};
};

TEST_F(LoggingTest, WritesMethodDecodedPathAndSpanAfterTheHandler) {
  bool handled = false;
  const auto lines = run("GET", "/static/a%20b.css?company_id=5", [&](Response&, Request&) {
    // Advancing the clock stands for the handler's running time: 1499.6 ms rounds to 1500 ms and
    // prints as 1.5s.
    clock_.advance(microseconds(1'499'600));
    handled = true;
  });
  EXPECT_TRUE(handled);
  ASSERT_EQ(lines.size(), 1u);
  // Only the start and the end of the line are compared; the text between prefix and method is
  // left open.
  EXPECT_TRUE(lines[0].starts_with("INFO\t")) << lines[0];
  EXPECT_TRUE(lines[0].ends_with(" GET /static/a b.css 1.5s\n")) << lines[0];
}

TEST_F(LoggingTest, ShortSpans) {
  struct Case {
    nanoseconds taken;
    const char* suffix;
  };
  const Case kCases[] = {
      {microseconds(400), " POST /main 0s\n"},
      {microseconds(500), " POST /main 1ms\n"},
      {milliseconds(2), " POST /main 2ms\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.suffix);
    const auto lines = run("POST", "/main", [&](Response&, Request&) { clock_.advance(c.taken); });
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].ends_with(c.suffix)) << lines[0];
  }
}

TEST_F(LoggingTest, ControlBytesInThePathCannotSplitTheLine) {
  // The path is normally logged decoded, as the %20 above shows, but the encoded line feed, tab
  // and carriage return must come out still encoded, or one request could write what looks like
  // two entries.
  const auto lines = run("GET", "/x%0AINFO%09forged%0D", [](Response&, Request&) {});
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].ends_with(" GET /x%0AINFO%09forged%0D 0s\n")) << lines[0];
}

TEST_F(LoggingTest, AHandlerThatThrowsLeavesNoLine) {
  // The line is written after the handler returns, so an exception passing through the wrapper
  // skips it.
  const auto lines = run("GET", "/main", [](Response&, Request&) { throw std::runtime_error("boom"); });
  EXPECT_TRUE(lines.empty());
}

}  // namespace
}  // namespace http
}  // namespace brindlow
