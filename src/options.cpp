/*
 * Turns the arguments into one ParsedOptions in a single pass from left to right. The options
 * write into the same result, so a repeated option or a later action replaces the earlier one,
 * while help and the first error return at once and leave the rest unread.
 */
#include "options.h"

namespace brindlow {
namespace {

// Starts from a fresh ParsedOptions, so a config path or action parsed before the error does not
// survive in it.
ParsedOptions failed(std::string reason) {
  ParsedOptions p;
  p.action = ParsedOptions::Action::Error;
  p.error = std::move(reason);
  return p;
}

}  // namespace

ParsedOptions parseOptions(const std::vector<std::string_view>& args) {
  ParsedOptions result;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string_view arg = args[i];
    if (arg.size() < 2 || arg[0] != '-') break;  // "-" and non-options end the options
    if (arg == "--") break;

    std::string_view name = arg.substr(arg[1] == '-' ? 2 : 1);
    // Refuses forms such as "---x" and "-=x"; a bare "--" has already ended the loop.
    if (name.empty() || name[0] == '-' || name[0] == '=') {
      return failed("bad option syntax: " + std::string(arg));
    }
    std::string_view value;
    bool hasValue = false;
    // Only the first '=' splits: -config=a=b gives the name config and the value a=b.
    if (const auto eq = name.find('='); eq != std::string_view::npos) {
      value = name.substr(eq + 1);
      name = name.substr(0, eq);
      hasValue = true;
    }

    if (name == "h" || name == "help") {
      result.action = ParsedOptions::Action::Help;
      return result;
    }
    if (name == "hash-password") {
      if (hasValue) return failed("option takes no argument: -hash-password");
      result.action = ParsedOptions::Action::HashPassword;
      continue;
    }
    if (name != "config" && name != "backup") {
      return failed("option provided but not defined: -" + std::string(name));
    }
    if (!hasValue) {
      if (i + 1 == args.size()) return failed("option needs an argument: -" + std::string(name));
      // Stepping i here keeps the loop from reading the value again as an option.
      value = args[++i];  // taken as the value even when it begins with '-'
    }
    if (name == "config") {
      result.configPath = std::string(value);
    } else {
      if (value.empty()) return failed("option needs an argument: -backup");
      result.action = ParsedOptions::Action::Backup;
      result.backupPath = std::string(value);
    }
  }
  return result;
}

std::string usageText(std::string_view program) {
  return "Usage of " + std::string(program) +
         ":\n"
         "  -backup string\n"
         "    \twrite a checked copy of the database to this file and exit\n"
         "  -config string\n"
         "    \tpath to config.json (default \"config.json\")\n"
         "  -hash-password\n"
         "    \tread a password from standard input and print the password_hash line for the config\n";
}

}  // namespace brindlow
