/*
 * Checks the text of log lines and the escaping of control bytes. Most tests share a fixture whose
 * hand-set clock and collecting sink make the output exact: a prefix, the local date and time, the
 * caller's file and line if asked for, then the message. The last test instead lets several
 * threads write through a real pipe and checks each line that comes out at the other end.
 */
#include "log.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace brindlow {
namespace {

// Set before the fixture's clock reads the local zone.
struct CopenhagenZone {
  CopenhagenZone() {
    setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
    tzset();
  }
};

class LoggerTest : public ::testing::Test {
 protected:
  // Members are initialised in the order they are declared, so zone has to stay above clock, whose
  // fromLocal call depends on TZ.
  CopenhagenZone zone;
  ManualClock clock{fromLocal(2025, 3, 14, 9, 26, 53)};
  std::vector<std::string> lines;
  // Each call adds one entry, so the size of lines also tells how many writes a message took.
  Logger::Sink sink = [this](std::string_view line) { lines.emplace_back(line); };
};

TEST_F(LoggerTest, InfoLine) {
  Logger info(sink, "INFO\t", false, clock);
  info.log("GET /main 2ms");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "INFO\t2025/03/14 09:26:53 GET /main 2ms\n");
}

TEST_F(LoggerTest, ErrorLineCarriesTheCallersFileAndLine) {
  Logger errl(sink, "ERROR\t", true, clock);
  // Both statements have to stay on one line, so that __LINE__ gives the line of the log call.
  errl.log("render main: boom"); const int line = __LINE__;
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "ERROR\t2025/03/14 09:26:53 log_test.cpp:" + std::to_string(line) +
                          ": render main: boom\n");
}

TEST_F(LoggerTest, LineBreaks) {
  struct Case {
    const char* message;
    const char* expected;
  };
  constexpr Case kCases[] = {
      {"no break", "INFO\t2025/03/14 09:26:53 no break\n"},
      {"has break\n", "INFO\t2025/03/14 09:26:53 has break\n"},
      {"", "INFO\t2025/03/14 09:26:53 \n"},
      {"two\nlines", "INFO\t2025/03/14 09:26:53 two\nlines\n"},
  };
  Logger info(sink, "INFO\t", false, clock);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.message);
    lines.clear();
    info.log(c.message);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], c.expected);
  }
}

TEST(PrintableTest, ControlBytesAreEscapedAndNothingElse) {
  struct Case {
    std::string text;
    const char* printed;
  };
  // The explicit length of 3 keeps the zero byte; from the bare literal the string would end after
  // the a. Among the low bytes 0x1F is the last to be escaped, and 0x20, the space, stays.
  const Case kCases[] = {
      {"plain text, ø and 中 stay", "plain text, ø and 中 stay"},
      {"2025\r\nINFO\t2026/01/01 00:00:00 FORGED", "2025%0D%0AINFO%092026/01/01 00:00:00 FORGED"},
      {std::string("a\0b", 3), "a%00b"},
      {"\x1B[2J\x7F", "%1B[2J%7F"},
      {"\x1F\x20", "%1F "},
      {"100% sure", "100% sure"},  // a percent sign is not escaped again
      {"", ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.printed);
    EXPECT_EQ(printable(c.text), c.printed);
  }
}

TEST_F(LoggerTest, DateAndTimeArePaddedAndLocal) {
  clock.set(fromLocal(2026, 1, 2, 3, 4, 5));
  Logger info(sink, "INFO\t", false, clock);
  info.log("x");
  EXPECT_EQ(lines.at(0), "INFO\t2026/01/02 03:04:05 x\n");
}

// Several threads writing long lines into one pipe: every line arrives whole.
TEST(LoggerConcurrencyTest, FdLinesStayWhole) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  std::string received;
  // Reading has to be under way before the writers are joined: they send over 3 MB, far more than
  // a pipe normally holds, and would block without a reader.
  std::thread reader([&] {
    char buf[65536];
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) received.append(buf, n);
  });

  constexpr int kThreads = 8, kLines = 40;
  {
    const Logger errl = Logger::toFd(fds[1], "ERROR\t", true);
    std::vector<std::thread> writers;
    // Each thread repeats a letter of its own, so a line mixed from two threads shows a second
    // letter in the check below.
    for (int t = 0; t < kThreads; ++t) {
      writers.emplace_back([&errl, t] {
        // Longer than PIPE_BUF, so the kernel alone would not keep it whole.
        const std::string body(10000, static_cast<char>('a' + t));
        for (int i = 0; i < kLines; ++i) errl.log(body);
      });
    }
    for (auto& w : writers) w.join();
  }
  // The reader's loop ends when read returns 0, which happens only once the write end is closed.
  // Joining it before this close would hang.
  close(fds[1]);
  reader.join();
  close(fds[0]);

  const std::regex head(R"(ERROR\t\d{4}/\d\d/\d\d \d\d:\d\d:\d\d log_test\.cpp:\d+: )");
  std::istringstream in(received);
  int count = 0;
  for (std::string line; std::getline(in, line); ++count) {
    SCOPED_TRACE(count);
    std::smatch m;
    ASSERT_TRUE(std::regex_search(line, m, head, std::regex_constants::match_continuous));
    const std::string body = line.substr(m.length());
    ASSERT_EQ(body.size(), 10000u);
    ASSERT_EQ(body.find_first_not_of(body[0]), std::string::npos);
  }
  EXPECT_EQ(count, kThreads * kLines);
}

}  // namespace
}  // namespace brindlow
