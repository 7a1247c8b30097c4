// The command line: -config, the path of the configuration file;
// -backup, the file to write a checked copy of the database into (instead
// of serving); -hash-password, which reads a password from standard input
// and prints its hash for the configuration (instead of serving).
//
//   ParsedOptions p = parseOptions({"-config=/etc/brindlow.json"});
//   if (p.action == ParsedOptions::Action::Run) loadConfig(p.configPath);
//
// The option is written -config PATH, -config=PATH, or with two dashes.
// Parsing stops at the first argument that is not an option ("-" and
// everything after "--" are not options); the rest is ignored.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace brindlow {

struct ParsedOptions {
  enum class Action {
    Run,    // start with configPath
    Backup, // copy the database of configPath's configuration to backupPath, exit
    HashPassword,  // read a password from standard input, print its password_hash line, exit
    Help,   // -h, -help: print usageText() on standard output, exit 0
    Error,  // print `error` and usageText() on standard error, exit 2
  };
  Action action = Action::Run;
  std::string configPath = "config.json";
  std::string backupPath;  // for Action::Backup
  std::string error;  // the reason, for Action::Error
};

// `args` are the arguments after the program name.
ParsedOptions parseOptions(const std::vector<std::string_view>& args);

// The usage text, ending in a line break.
std::string usageText(std::string_view program);

}  // namespace brindlow
