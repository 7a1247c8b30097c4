// loadConfig: the JSON configuration file into a Config.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "ascii.h"
#include "http/forwarded.h"
#include "login/password.h"
#include "server.h"

namespace brindlow {
namespace {

using Json = nlohmann::ordered_json;  // document order, so a later key wins

// The value is shown as JSON, so a text keeps its quotes: 5 under "login" reads `"login" must be a
// text, not 5`.
Error wrongType(std::string_view key, const Json& v, std::string_view want) {
  return Error::New(fmt::format("cannot parse config: \"{}\" must be {}, not {}", key, want, v.dump()));
}

// Sets the field that `key` names; unknown keys are ignored. A JSON null
// leaves the field as it is, like an absent key.
Error setField(Config& c, std::string_view key, const Json& v) {
  // Pairs a key with a pointer to the Config member it fills, so one loop serves every text
  // setting. A new text key needs only a row in the table.
  struct TextField {
    const char* key;
    std::string Config::*field;
  };
  static constexpr TextField kTexts[] = {
      {"listen_addr", &Config::ListenAddr},       {"company_name", &Config::CompanyName},
      {"company_address", &Config::CompanyAddress}, {"company_phone", &Config::CompanyPhone},
      {"company_email", &Config::CompanyEmail},   {"company_web", &Config::CompanyWeb},
      {"tax_id", &Config::TaxID},                 {"bank_info", &Config::BankInfo},
      {"database", &Config::Database},            {"backup_dir", &Config::BackupDir},
      {"password_hash", &Config::PasswordHash},   {"login", &Config::Login},
  };
  for (const TextField& f : kTexts) {
    // Keys match in any ASCII case, so "Tax_ID" and "tax_id" in one document fill the same field
    // and the later one stays.
    if (!equalsIgnoreCase(key, f.key)) continue;
    if (v.is_null()) return {};
    if (!v.is_string()) return wrongType(key, v, "a text");
    c.*f.field = v.get<std::string>();
    return {};
  }
  struct WholeField {
    const char* key;
    int64_t Config::*field;
  };
  static constexpr WholeField kWholes[] = {
      {"payment_terms_days", &Config::PaymentTermsDays},
      {"long_timer_hours", &Config::LongTimerHours},
      {"session_idle_minutes", &Config::SessionIdleMinutes},
      {"session_lifetime_days", &Config::SessionLifetimeDays},
  };
  for (const WholeField& f : kWholes) {
    if (!equalsIgnoreCase(key, f.key)) continue;
    if (v.is_null()) return {};
    // The parser stores non-negative whole numbers as unsigned, and is_number_integer is true for
    // those too. 9223372036854775808 is one above the int64 maximum, so it fails here and gets the
    // range message below. 8.0 is a floating-point value and is reported as the wrong type.
    if (v.is_number_integer() && !(v.is_number_unsigned() && v.get<uint64_t>() > INT64_MAX)) {
      // Zero and negative numbers are stored as they are; loadConfig and applySettingsPageJson
      // replace them afterwards.
      c.*f.field = v.get<int64_t>();
      return {};
    }
    if (v.is_number_unsigned()) {
      return Error::New(
          fmt::format("cannot parse config: \"{}\" is out of range: {}", key, v.dump()));
    }
    return wrongType(key, v, "a whole number");
  }
  if (equalsIgnoreCase(key, "rounding")) {
    if (v.is_null()) return {};
    if (!v.is_string()) return wrongType(key, v, "a text");
    Result<invoice::RoundingRule> rule = invoice::parseRoundingRule(v.get<std::string>());
    if (!rule.ok()) return Error::New(fmt::format("cannot parse config: {}", rule.error().text()));
    c.Rounding = rule.value();
    return {};
  }
  struct ListField {
    const char* key;
    std::vector<std::string> Config::*field;
  };
  static constexpr ListField kLists[] = {
      {"trusted_proxies", &Config::TrustedProxies},
      {"allowed_hosts", &Config::AllowedHosts},
  };
  for (const ListField& f : kLists) {
    if (!equalsIgnoreCase(key, f.key)) continue;
    if (v.is_null()) return {};
    if (!v.is_array()) return wrongType(key, v, "a list of texts");
    // Items are gathered apart from the field, so a wrong item leaves the old list whole, and a
    // repeated key replaces the list instead of extending it.
    std::vector<std::string> items;
    for (const Json& item : v) {
      if (!item.is_string()) return wrongType(key, v, "a list of texts");
      items.push_back(item.get<std::string>());
    }
    c.*f.field = std::move(items);
    return {};
  }
  if (equalsIgnoreCase(key, "mvg_percent")) {
    if (v.is_null()) return {};
    // Whole and fractional numbers both pass, so 25 and 25.5 are accepted.
    if (!v.is_number()) return wrongType(key, v, "a number");
    c.MVGPercent = v.get<double>();
    return {};
  }
  return {};
}

// The library's message without its "[json.exception.parse_error.101] ".
std::string_view reason(const std::exception& e) {
  // The result is a view into the exception's own message, so it must be used before the handler
  // ends.
  std::string_view what = e.what();
  if (what.starts_with("[json.exception.")) {
    if (const auto end = what.find("] "); end != std::string_view::npos) what.remove_prefix(end + 2);
  }
  return what;
}

// Appends the whole file to `out`, which the caller passes in empty. On a failed read, `out` may
// already hold the earlier part.
Error readFile(const std::string& path, std::string& out) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  // Takes the error number as an argument because a close in between may overwrite errno.
  auto failed = [&path](int err) {
    return Error::New(fmt::format("cannot read config {}: {}", path, std::strerror(err)));
  };
  if (fd < 0) return failed(errno);
  char buf[16384];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n == 0) break;
    if (n < 0) {
      // A signal interrupted the read before any data arrived; nothing is lost, so it is tried
      // again.
      if (errno == EINTR) continue;
      const int err = errno;
      ::close(fd);
      return failed(err);
    }
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return {};
}

// Writes straight into `c`, so after an error the keys before the faulty one are already set. The
// caller must then discard `c`, as loadConfig does.
Error parseConfig(const std::string& content, Config& c) {
  try {
    const Json doc = Json::parse(content);
    if (!doc.is_object()) {
      return Error::New(fmt::format("cannot parse config: expected a JSON object at the top level, "
                                    "found {}",
                                    doc.type_name()));
    }
    for (const auto& [key, value] : doc.items()) {
      // The first error ends the walk; the keys after it are not looked at.
      if (Error err = setField(c, key, value)) return err;
    }
    return {};
  } catch (const std::exception& e) {
    return Error::New(fmt::format("cannot parse config: {}", reason(e)));
  }
}

// The login and proxy settings that can be wrong on their own; whether they
// fit together is decided at start (login/exposure.h).
Error checkLoginSettings(const Config& c) {
  // Empty means the key was absent, null or an empty text, and is accepted. The comparison is
  // exact, so "On" is refused although the key itself may be written in any case.
  if (!c.Login.empty() && c.Login != "on" && c.Login != "off") {
    return Error::New(fmt::format("cannot parse config: \"login\" must be \"on\" or \"off\", not \"{}\"",
                                  printable(c.Login)));
  }
  if (!c.PasswordHash.empty() && !login::isPasswordHash(c.PasswordHash)) {
    return Error::New(
        "cannot parse config: \"password_hash\" is not an Argon2id hash (make one with brindlow-web -hash-password)");
  }
  // Parsed only to find errors early: the result is dropped and the Config keeps the texts.
  const auto proxies = http::TrustedProxies::parse(c.TrustedProxies);
  if (!proxies.ok()) return Error::New("cannot parse config: trusted_proxies: " + printable(proxies.error().text()));
  // Each name as a Host header may carry it: no scheme, path or blank.
  for (const std::string& host : c.AllowedHosts) {
    // A colon is not among the refused characters, so a name with a port such as "localhost:8081"
    // passes.
    const bool plain = !host.empty() && host.find_first_of("/ \t@?#,") == std::string::npos;
    if (!plain) return Error::New(fmt::format("cannot parse config: allowed_hosts: \"{}\" is not a host name", printable(host)));
  }
  return {};
}

// The configuration keys of the fields the settings page changes.
constexpr std::string_view kSettingsPageKeys[] = {
    "company_name", "company_address", "company_phone", "company_email", "company_web",
    "tax_id",       "bank_info",       "payment_terms_days", "mvg_percent", "rounding",
};

}  // namespace

// The counterpart of applySettingsPageJson: a key written here must also stand in
// kSettingsPageKeys and be known to setField, or it is silently skipped when read back. The texts
// must be valid UTF-8, since dump throws otherwise and nothing here catches it.
std::string settingsPageJson(const Config& c) {
  Json doc = Json::object();
  doc["company_name"] = c.CompanyName;
  doc["company_address"] = c.CompanyAddress;
  doc["company_phone"] = c.CompanyPhone;
  doc["company_email"] = c.CompanyEmail;
  doc["company_web"] = c.CompanyWeb;
  doc["tax_id"] = c.TaxID;
  doc["bank_info"] = c.BankInfo;
  doc["payment_terms_days"] = c.PaymentTermsDays;
  doc["mvg_percent"] = c.MVGPercent;
  doc["rounding"] = invoice::roundingRuleKey(c.Rounding);
  return doc.dump();
}

// All or nothing: the values go into a copy that replaces `c` only after every key was accepted,
// so an error leaves the running settings as they were.
Error applySettingsPageJson(const std::string& json, Config& c) {
  try {
    const Json doc = Json::parse(json);
    if (!doc.is_object()) return Error::New("saved settings: not a JSON object");
    Config changed = c;
    for (const auto& [key, value] : doc.items()) {
      bool known = false;
      // Only the listed keys pass, so saved settings cannot change the listen address, the
      // database or the login. The match is exact here, unlike in setField.
      for (std::string_view k : kSettingsPageKeys) known = known || key == k;
      if (!known) continue;
      if (Error err = setField(changed, key, value)) return Error::New("saved settings: " + err.text());
    }
    // A value that is not positive falls back to the one already in `c`, not to the built-in
    // default: with 14 days configured, a saved 0 leaves 14.
    if (changed.PaymentTermsDays <= 0) changed.PaymentTermsDays = c.PaymentTermsDays;
    if (changed.MVGPercent <= 0) changed.MVGPercent = c.MVGPercent;
    c = std::move(changed);
    return {};
  } catch (const std::exception& e) {
    return Error::New(fmt::format("saved settings: {}", reason(e)));
  }
}

// The order counts: defaults are filled in after parsing, and the login settings are checked last,
// on the finished Config.
Result<Config> loadConfig(const std::string& path) {
  try {
    std::string content;
    if (Error err = readFile(path, content)) return err;
    Config c;
    if (Error err = parseConfig(content, c)) return err;
    // An absent key, a null and an empty text all arrive here as the same empty field, provided
    // Config starts it empty, and get the same default.
    if (c.ListenAddr.empty()) c.ListenAddr = "127.0.0.1:8081";
    // Testing for zero or less also catches a negative entry: -3 becomes 8.
    if (c.PaymentTermsDays <= 0) c.PaymentTermsDays = 8;
    if (c.MVGPercent <= 0) c.MVGPercent = 25;
    // Above a century of hours a timer never counts as forgotten; the bound
    // keeps the hours far inside the clock's range.
    if (c.LongTimerHours <= 0) c.LongTimerHours = 10;
    // Larger values are lowered to the limit without an error.
    if (c.LongTimerHours > kMaxLongTimerHours) c.LongTimerHours = kMaxLongTimerHours;
    // 720 minutes, half a day.
    if (c.SessionIdleMinutes <= 0) c.SessionIdleMinutes = 12 * 60;
    if (c.SessionLifetimeDays <= 0) c.SessionLifetimeDays = 30;
    if (Error err = checkLoginSettings(c)) return err;
    return c;
  } catch (const std::exception& e) {  // out of memory, nothing else throws here
    return Error::New(fmt::format("cannot read config {}: {}", path, e.what()));
  }
}

}  // namespace brindlow
