/*
 * Feeds argument lists to parseOptions and checks the action it chooses, with the paths or error
 * text that go with it. A single table holds the command-line rules, and one loop compares just
 * the fields that matter for each row's action. A separate test looks for the essential pieces of
 * the usage text.
 */
#include "options.h"

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

namespace brindlow {
namespace {

using Action = ParsedOptions::Action;

// One command line and its expected outcome. The views in args point at string literals, which
// live as long as the program, so the table can keep them.
struct Case {
  const char* name;
  std::vector<std::string_view> args;
  Action action;
  const char* configPath;  // for Run and Backup
  const char* error;       // for Error
  // Last and with a default, so that rows for other actions can leave it out.
  const char* backupPath = "";  // for Backup
};

// Options are read from left to right until the first argument that is not one, and a repeated
// option overwrites the earlier value. The two path options treat an empty joined value
// differently: "-config=" is accepted as an empty path, while "-backup=" is reported like a
// missing argument. Errors about a well-formed option name it with one dash however it was typed,
// so "--verbose=1" is reported as -verbose; syntax errors quote the argument whole.
const Case kCases[] = {
    {"no arguments keep the default", {}, Action::Run, "config.json", ""},
    {"separate value", {"-config", "a.json"}, Action::Run, "a.json", ""},
    {"joined value", {"-config=b.json"}, Action::Run, "b.json", ""},
    {"two dashes", {"--config", "c.json"}, Action::Run, "c.json", ""},
    {"two dashes, joined", {"--config=d.json"}, Action::Run, "d.json", ""},
    {"empty joined value", {"-config="}, Action::Run, "", ""},
    {"value may begin with a dash", {"-config", "-x.json"}, Action::Run, "-x.json", ""},
    {"value keeps later equals signs", {"-config=a=b.json"}, Action::Run, "a=b.json", ""},
    {"last one wins", {"-config", "a.json", "-config=b.json"}, Action::Run, "b.json", ""},
    {"stops at the first non-option", {"serve", "-config", "a.json"}, Action::Run, "config.json", ""},
    {"what follows a non-option is ignored", {"-config", "a.json", "extra", "-bogus"}, Action::Run,
     "a.json", ""},
    {"a lone dash is not an option", {"-", "-bogus"}, Action::Run, "config.json", ""},
    {"double dash ends the options", {"--", "-bogus"}, Action::Run, "config.json", ""},
    {"-h", {"-h"}, Action::Help, "", ""},
    {"-help", {"-help"}, Action::Help, "", ""},
    {"--help", {"--help"}, Action::Help, "", ""},
    {"help after a good option", {"-config", "a.json", "-h"}, Action::Help, "", ""},
    {"undefined option", {"-port", "80"}, Action::Error, "", "option provided but not defined: -port"},
    {"undefined option with value", {"--verbose=1"}, Action::Error, "",
     "option provided but not defined: -verbose"},
    {"option names are case-sensitive", {"-Config", "a.json"}, Action::Error, "",
     "option provided but not defined: -Config"},
    {"missing value", {"-config"}, Action::Error, "", "option needs an argument: -config"},
    {"three dashes", {"---config", "a"}, Action::Error, "", "bad option syntax: ---config"},
    {"empty name", {"-=a"}, Action::Error, "", "bad option syntax: -=a"},
    {"backup with the default config", {"-backup", "copy.db"}, Action::Backup, "config.json", "",
     "copy.db"},
    {"backup after config", {"-config", "a.json", "-backup=/tmp/x.db"}, Action::Backup, "a.json", "",
     "/tmp/x.db"},
    {"backup before config", {"--backup", "x.db", "-config", "b.json"}, Action::Backup, "b.json", "",
     "x.db"},
    {"backup needs a file", {"-backup"}, Action::Error, "", "option needs an argument: -backup"},
    {"backup to an empty name", {"-backup="}, Action::Error, "", "option needs an argument: -backup"},
    {"hash a password", {"-hash-password"}, Action::HashPassword, "", ""},
    {"hash a password, two dashes", {"--hash-password"}, Action::HashPassword, "", ""},
    {"hashing takes no value", {"-hash-password=x"}, Action::Error, "", "option takes no argument: -hash-password"},
};

TEST(OptionsTest, Table) {
  for (const Case& c : kCases) {
    // Names the row in a failure message, since every row shares the same expectations below.
    SCOPED_TRACE(c.name);
    const ParsedOptions p = parseOptions(c.args);
    EXPECT_EQ(p.action, c.action);
    // For the other actions the table's configPath is an empty filler, so comparing it would test
    // a value nobody has specified.
    if (c.action == Action::Run || c.action == Action::Backup) {
      EXPECT_EQ(p.configPath, c.configPath);
    }
    if (c.action == Action::Backup) {
      EXPECT_EQ(p.backupPath, c.backupPath);
    }
    if (c.action == Action::Error) {
      EXPECT_EQ(p.error, c.error);
    }
  }
}

// Searches for fragments instead of comparing the whole text, so layout and further options can
// change without touching this test. The program name passed in is not checked.
TEST(OptionsTest, UsageListsTheOptionWithItsHelpAndDefault) {
  const std::string usage = usageText("brindlow-web");
  EXPECT_NE(usage.find("-config"), std::string::npos);
  EXPECT_NE(usage.find("path to config.json"), std::string::npos);
  EXPECT_NE(usage.find("(default \"config.json\")"), std::string::npos);
  EXPECT_EQ(usage.back(), '\n');
}

}  // namespace
}  // namespace brindlow
