/*
 * Renders templates by name through Server::render and checks the Response and the error log
 * together. The fixture builds a server over an empty store, hands it two templates parsed from
 * memory, and captures the error logger's lines in a vector. A test then renders into a fresh
 * Response: success must leave the log empty, while a failure must give a plain 500 and one logged
 * line.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_store.h"
#include "server.h"

namespace brindlow {
namespace {

class RenderTest : public ::testing::Test {
 protected:
  RenderTest()
      : server(Config{}, std::make_unique<fakes::EmptyStore>(),
               Logger([](std::string_view) {}, "INFO\t", false),
               Logger([this](std::string_view l) { errors.emplace_back(l); }, "ERROR\t", true), Time()) {
    auto parsed = Templates::parse(std::vector<embedded::File>{
        {"hello.html", "<p>Hello {{name}}</p>\n"},
        // Fails after some output has been produced.
        {"broken.html", "<p>half a page</p>{{v}}"},
    });
    server.setTemplates(parsed.value());
  }

  // Declared before server, so it exists before and outlives the error logger in server that
  // appends to it.
  std::vector<std::string> errors;
  Server server;
};

TEST_F(RenderTest, AnswersTheRenderedPage) {
  Response w;
  mustache::data d;
  d.set("name", "<Ann & Bo>");
  server.render(w, "hello", d);
  EXPECT_EQ(w.status, 200);
  EXPECT_EQ(w.header("Content-Type"), "text/html; charset=utf-8");
  EXPECT_EQ(w.body, "<p>Hello &lt;Ann &amp; Bo&gt;</p>\n");
  EXPECT_TRUE(errors.empty());
}

TEST_F(RenderTest, FailuresAnswerACleanTemplateError) {
  mustache::data lambdaAsVariable;
  lambdaAsVariable.set("v", mustache::lambda2{[](const std::string&, const mustache::renderer&) {
                         return std::string("x");
                       }});
  struct Case {
    const char* name;
    const mustache::data* data;
    const char* logged;  // after the source position
  };
  const mustache::data empty;
  const Case kCases[] = {
      {"nope", &empty, "render nope: no template named \"nope\""},
      {"broken", &lambdaAsVariable,
       "render broken: Lambda with render argument is not allowed for regular variables"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // One fixture serves both cases, so without this the second would count the first one's line
    // too.
    errors.clear();
    Response w;
    w.setHeader("Content-Type", "text/html; charset=utf-8");  // as a handler might have
    server.render(w, c.name, *c.data);
    EXPECT_EQ(w.status, 500);
    // Compared whole: the half page that broken.html yields before failing must not reach the
    // body.
    EXPECT_EQ(w.body, "template error\n");
    EXPECT_EQ(w.header("Content-Type"), "text/plain; charset=utf-8");
    EXPECT_EQ(w.header("X-Content-Type-Options"), "nosniff");
    ASSERT_EQ(errors.size(), 1u);
    const std::string& line = errors[0];
    EXPECT_TRUE(line.starts_with("ERROR\t")) << line;
    EXPECT_NE(line.find(" server.cpp:"), std::string::npos) << line;
    EXPECT_TRUE(line.ends_with(std::string(": ") + c.logged + "\n")) << line;
  }
}

TEST_F(RenderTest, WithoutParsedTemplates) {
  // Replaces the fixture's templates with none, so even hello, which exists there, has to fail.
  server.setTemplates(nullptr);
  Response w;
  server.render(w, "hello", mustache::data{});
  EXPECT_EQ(w.status, 500);
  EXPECT_EQ(w.body, "template error\n");
  ASSERT_EQ(errors.size(), 1u);
}

}  // namespace
}  // namespace brindlow
