/*
 * Runs loadConfig on real files and the settings page's JSON functions in memory, and compares
 * what comes back field by field or by error text. The fixture gives each test a directory of its
 * own; write puts a case's text into a new file there and returns the path, which goes straight
 * into loadConfig. Tables hold the variants, with SCOPED_TRACE naming the row that failed. The
 * settings page test needs no files, but its rows share one Config, so each row relies on the
 * earlier ones having left it unchanged.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "server.h"

namespace brindlow {
namespace {

// Writes each case's content to a file of its own in a fresh directory.
class LoadConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the six X characters in place, so this must be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/brindlow-config-XXXXXX";
    // A failure here is fatal: gtest then skips the test body but still calls TearDown.
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  // Removes the directory with everything write put in it, so a test need not delete its own
  // files.
  void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }

  // The counter moves on with each call, so a loop over cases gets config0.json, config1.json and
  // so on, and no case reads what an earlier one left.
  std::string write(const std::string& content) {
    const std::string path = dir_ + "/config" + std::to_string(files_++) + ".json";
    // The stream is a temporary, destroyed at the end of this statement. That flushes and closes
    // the file, so the content is there before the caller gets the path.
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }

  std::string dir_;
  int files_ = 0;
};

TEST_F(LoadConfigTest, ReadsEveryKey) {
  // In a raw string \n stays two characters, a JSON escape that the parser turns into a newline.
  // The expected values below are ordinary literals, where the compiler does it.
  const auto r = loadConfig(write(R"({
    "listen_addr": ":9000", "company_name": "Acme", "company_address": "Road 1\nTown",
    "company_phone": "+298 1", "company_email": "a@b.example", "company_web": "b.example",
    "tax_id": "123", "bank_info": "Bank\nIBAN", "payment_terms_days": 14, "mvg_percent": 12.5,
    "database": "data/b.db", "backup_dir": "/var/backups/b", "long_timer_hours": 14})"));
  ASSERT_TRUE(r.ok()) << r.error().text();
  const Config& c = r.value();
  EXPECT_EQ(c.ListenAddr, ":9000");
  EXPECT_EQ(c.CompanyName, "Acme");
  EXPECT_EQ(c.CompanyAddress, "Road 1\nTown");
  EXPECT_EQ(c.CompanyPhone, "+298 1");
  EXPECT_EQ(c.CompanyEmail, "a@b.example");
  EXPECT_EQ(c.CompanyWeb, "b.example");
  EXPECT_EQ(c.TaxID, "123");
  EXPECT_EQ(c.BankInfo, "Bank\nIBAN");
  EXPECT_EQ(c.PaymentTermsDays, 14);
  // 12.5 has an exact binary form, so comparing doubles for equality holds here.
  EXPECT_EQ(c.MVGPercent, 12.5);
  EXPECT_EQ(c.Database, "data/b.db");
  EXPECT_EQ(c.BackupDir, "/var/backups/b");
  EXPECT_EQ(c.LongTimerHours, 14);
}

// A whole number like the payment terms: 0 or less gives the default 10,
// more than a century of hours is cut to that.
TEST_F(LoadConfigTest, LongTimerHoursDefaultsAndBounds) {
  struct Case {
    const char* content;
    int64_t hours;
  };
  // The upper bound is 100 * 365 * 24 = 876000 hours. That value itself passes unchanged, while
  // the largest int64 is read as a valid number and then cut down to it. Null counts as an absent
  // key, and the key matches in any case.
  constexpr Case kCases[] = {
      {"{}", 10},
      {R"({"long_timer_hours": null})", 10},
      {R"({"long_timer_hours": 0})", 10},
      {R"({"long_timer_hours": -4})", 10},
      {R"({"long_timer_hours": 1})", 1},
      {R"({"Long_Timer_Hours": 24})", 24},
      {R"({"long_timer_hours": 876000})", 876000},
      {R"({"long_timer_hours": 9223372036854775807})", 876000},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.content);
    const auto r = loadConfig(write(c.content));
    ASSERT_TRUE(r.ok()) << r.error().text();
    EXPECT_EQ(r.value().LongTimerHours, c.hours);
  }
  // What does not read as an int64 is an error and is not bounded: a fraction, a number in quotes,
  // and 9223372036854775808, which is one more than the largest value accepted above.
  for (const char* bad : {R"({"long_timer_hours": 10.5})", R"({"long_timer_hours": "10"})",
                          R"({"long_timer_hours": 9223372036854775808})"}) {
    SCOPED_TRACE(bad);
    const auto r = loadConfig(write(bad));
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.error().text().find("long_timer_hours"), std::string::npos) << r.error().text();
  }
}

TEST_F(LoadConfigTest, ReadingRulesAndDefaults) {
  // A row sets only the keys it is about and expects defaults in the other columns, so it also
  // shows that one key does not disturb another.
  struct Case {
    const char* name;
    const char* content;
    const char* listenAddr;
    const char* companyName;
    int64_t paymentTermsDays;
    double mvgPercent;
  };
  // For terms and VAT zero and negative numbers count as not set: -3 days gives 8, and 0 percent
  // gives 25, so this key cannot express a VAT of zero. Unlike long_timer_hours, the terms have no
  // upper bound, and the largest int64 comes back as written.
  constexpr Case kCases[] = {
      {"empty object gets every default", "{}", "127.0.0.1:8081", "", 8, 25},
      {"zero terms", R"({"payment_terms_days": 0})", "127.0.0.1:8081", "", 8, 25},
      {"negative terms", R"({"payment_terms_days": -3})", "127.0.0.1:8081", "", 8, 25},
      {"zero VAT", R"({"mvg_percent": 0})", "127.0.0.1:8081", "", 8, 25},
      {"negative VAT", R"({"mvg_percent": -1})", "127.0.0.1:8081", "", 8, 25},
      {"fractional VAT stays", R"({"mvg_percent": 12.5})", "127.0.0.1:8081", "", 8, 12.5},
      {"whole VAT", R"({"mvg_percent": 20})", "127.0.0.1:8081", "", 8, 20},
      {"empty address gets the default", R"({"listen_addr": ""})", "127.0.0.1:8081", "", 8, 25},
      {"keys without regard to case", R"({"LISTEN_ADDR": ":1", "Company_Name": "X"})", ":1", "X", 8, 25},
      {"unknown keys ignored", R"({"colour": [1, {"a": 2}], "company_name": "Y"})", "127.0.0.1:8081",
       "Y", 8, 25},
      {"the later of two spellings wins", R"({"company_name": "A", "COMPANY_NAME": "B"})",
       "127.0.0.1:8081", "B", 8, 25},
      {"null is like an absent key", R"({"company_name": null, "payment_terms_days": null})",
       "127.0.0.1:8081", "", 8, 25},
      {"largest terms", R"({"payment_terms_days": 9223372036854775807})", "127.0.0.1:8081", "",
       9223372036854775807, 25},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const auto r = loadConfig(write(c.content));
    ASSERT_TRUE(r.ok()) << r.error().text();
    EXPECT_EQ(r.value().ListenAddr, c.listenAddr);
    EXPECT_EQ(r.value().CompanyName, c.companyName);
    EXPECT_EQ(r.value().PaymentTermsDays, c.paymentTermsDays);
    EXPECT_EQ(r.value().MVGPercent, c.mvgPercent);
  }
}

TEST_F(LoadConfigTest, FilesThatDoNotParse) {
  // Four kinds of failure share one prefix: broken syntax or text after the object, valid JSON
  // that is not an object, a value of the wrong type, and a value its own key refuses. Null is
  // refused as the whole document although it is accepted as a value. 8.0 and 1e2 are whole in
  // value but not written as integers, so they fail too; 1e999 is beyond a double. The \xff case
  // is an ordinary literal because it needs the real byte, which is not valid UTF-8.
  constexpr const char* kCases[] = {
      "",
      "{",
      "{\"company_name\": \"A\",}",
      "not json",
      "{} {}",
      "[]",
      "null",
      "\"text\"",
      R"({"payment_terms_days": 8.5})",
      R"({"payment_terms_days": 8.0})",
      R"({"payment_terms_days": 1e2})",
      R"({"payment_terms_days": "8"})",
      R"({"payment_terms_days": 9223372036854775808})",
      R"({"payment_terms_days": true})",
      R"({"mvg_percent": "25"})",
      R"({"mvg_percent": 1e999})",
      R"({"listen_addr": 8081})",
      R"({"rounding": "up 7"})",
      R"({"rounding": 15})",
      R"({"bank_info": ["a", "b"]})",
      R"({"Tax_ID": {}})",
      "{\"company_name\": \"\xff\"}",
      R"({"login": "yes"})",
      R"({"login": false})",
      R"({"password_hash": "s3cret"})",
      R"({"password_hash": "$argon2i$v=19$m=4096,t=3,p=1$c2FsdHNhbHQ$aGFzaGhhc2g"})",
      R"({"trusted_proxies": "127.0.0.1"})",
      R"({"trusted_proxies": ["127.0.0.1", 7]})",
      R"({"trusted_proxies": ["proxy.lan"]})",
      R"({"trusted_proxies": ["10.0.0.0/33"]})",
      R"({"allowed_hosts": ["https://tracker.example"]})",
      R"({"allowed_hosts": [""]})",
      R"({"session_idle_minutes": "60"})",
  };
  for (const char* content : kCases) {
    SCOPED_TRACE(content);
    const auto r = loadConfig(write(content));
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(r.error().text().starts_with("cannot parse config: ")) << r.error().text();
    // The text must be longer than the prefix, so an error that gives no reason fails.
    EXPECT_GT(r.error().text().size(), std::string("cannot parse config: ").size());
  }
}

TEST_F(LoadConfigTest, RoundingRule) {
  EXPECT_EQ(loadConfig(write("{}")).value().Rounding, invoice::RoundingRule{});
  // The extra parentheses are needed: the preprocessor would otherwise split the macro's arguments
  // at the comma inside the braces.
  EXPECT_EQ(loadConfig(write(R"({"rounding": "nearest 6"})")).value().Rounding,
            (invoice::RoundingRule{invoice::RoundingRule::Mode::Nearest, 6}));
  const auto bad = loadConfig(write(R"({"rounding": "up 7"})"));
  ASSERT_FALSE(bad.ok());
  EXPECT_NE(bad.error().text().find("rounding"), std::string::npos) << bad.error().text();
}

// The login and proxy settings, and the session limits' defaults.
TEST_F(LoadConfigTest, ReadsTheLoginAndProxySettings) {
  const auto r = loadConfig(write(R"({
    "password_hash": "$argon2id$v=19$m=65536,t=2,p=1$MTdueLQzPOyMEzRAC6+mxQ$yuKIRO7A4YFSbIPKyQck0bjZgFZtom7Mx6J6QLZatLI",
    "login": "on", "session_idle_minutes": 30, "session_lifetime_days": 2,
    "trusted_proxies": ["127.0.0.1", "10.0.0.0/8", "::1"], "allowed_hosts": ["tracker.example", "b.example:8443"]})"));
  ASSERT_TRUE(r.ok()) << r.error().text();
  EXPECT_TRUE(r.value().PasswordHash.starts_with("$argon2id$"));
  EXPECT_EQ(r.value().Login, "on");
  EXPECT_EQ(r.value().SessionIdleMinutes, 30);
  EXPECT_EQ(r.value().SessionLifetimeDays, 2);
  EXPECT_EQ(r.value().TrustedProxies, (std::vector<std::string>{"127.0.0.1", "10.0.0.0/8", "::1"}));
  EXPECT_EQ(r.value().AllowedHosts, (std::vector<std::string>{"tracker.example", "b.example:8443"}));

  // Zero and negative limits fall back to the defaults, as the payment terms do: 12 * 60 = 720
  // minutes idle and 30 days in all.
  const auto defaults = loadConfig(write(R"({"session_idle_minutes": 0, "session_lifetime_days": -1})"));
  ASSERT_TRUE(defaults.ok()) << defaults.error().text();
  EXPECT_EQ(defaults.value().SessionIdleMinutes, 12 * 60);
  EXPECT_EQ(defaults.value().SessionLifetimeDays, 30);
  EXPECT_TRUE(defaults.value().PasswordHash.empty());
  EXPECT_TRUE(defaults.value().TrustedProxies.empty());
}

// The table of failing files checks only the prefix; this checks that the reason after it tells
// the user which key to correct.
TEST_F(LoadConfigTest, ParseErrorNamesTheKey) {
  const auto r = loadConfig(write(R"({"payment_terms_days": 8.5})"));
  EXPECT_NE(r.error().text().find("payment_terms_days"), std::string::npos) << r.error().text();
}

TEST_F(LoadConfigTest, FilesThatCannotBeRead) {
  const std::string missing = dir_ + "/missing.json";
  auto r = loadConfig(missing);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().text(), "cannot read config " + missing + ": No such file or directory");

  // On Linux a directory can be opened for reading and fails only at the read, so a check of the
  // open alone would not give this error.
  r = loadConfig(dir_);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().text(), "cannot read config " + dir_ + ": Is a directory");
}

// What the settings page saved goes back onto a configuration: its fields
// only, the same after a round trip, and a bad value changes nothing.
TEST(SettingsPageJsonTest, RoundTripsThePageFieldsAndNothingElse) {
  Config saved;
  // The quote, the line breaks of both kinds and the non-ASCII letter must survive being written
  // as JSON and read back.
  saved.CompanyName = "Saved \"Co\"";
  saved.CompanyAddress = "Gøta 1\nFO-510";
  saved.BankInfo = "Bank\r\nKonto";
  saved.TaxID = "222";
  saved.PaymentTermsDays = 21;
  saved.MVGPercent = 12.5;
  saved.Rounding = invoice::parseRoundingRule("nearest 6").value();
  Config c;
  // These three are not fields of the page. They differ from what saved holds, so copying the
  // whole configuration would show up below.
  c.ListenAddr = "127.0.0.1:9000";
  c.Database = "data/b.db";
  c.LongTimerHours = 3;
  ASSERT_FALSE(applySettingsPageJson(settingsPageJson(saved), c));
  EXPECT_EQ(c.CompanyName, saved.CompanyName);
  EXPECT_EQ(c.CompanyAddress, saved.CompanyAddress);
  EXPECT_EQ(c.BankInfo, saved.BankInfo);
  EXPECT_EQ(c.TaxID, "222");
  EXPECT_EQ(c.PaymentTermsDays, 21);
  EXPECT_EQ(c.MVGPercent, 12.5);
  EXPECT_EQ(c.Rounding, saved.Rounding);
  EXPECT_EQ(c.ListenAddr, "127.0.0.1:9000");
  EXPECT_EQ(c.Database, "data/b.db");
  EXPECT_EQ(c.LongTimerHours, 3);

  struct Case {
    const char* json;
    const char* error;  // empty: applied
  };
  // No row may change c, whether it is applied or refused. Keys outside the page are ignored.
  // Terms of 0 and a VAT of -1 keep the current 21 and 12.5 instead of going back to 8 and 25. In
  // the third row the tax_id is good but the VAT is not, and TaxID must stay "222": nothing is
  // applied in part.
  const Case cases[] = {
      {R"({"database": "/tmp/elsewhere", "listen_addr": "0.0.0.0:80", "password_hash": "x", "login": "off"})", ""},
      {R"({"payment_terms_days": 0, "mvg_percent": -1})", ""},
      {R"({"mvg_percent": "much", "tax_id": "999"})", "\"mvg_percent\" must be a number"},
      {R"({"rounding": "sideways 7"})", "rounding"},
      {R"([1, 2])", "not a JSON object"},
      {R"({"tax_id": )", "saved settings: "},
  };
  for (const Case& k : cases) {
    Config before = c;
    const Error err = applySettingsPageJson(k.json, c);
    if (*k.error == 0) {
      EXPECT_FALSE(err) << k.json;
    } else {
      ASSERT_TRUE(err) << k.json;
      EXPECT_NE(err.text().find(k.error), std::string::npos) << err.text();
    }
    // Checked after both outcomes, since the expected values are the same for every row.
    EXPECT_EQ(c.Database, "data/b.db") << k.json;
    EXPECT_EQ(c.ListenAddr, "127.0.0.1:9000") << k.json;
    EXPECT_EQ(c.PaymentTermsDays, 21) << k.json;
    EXPECT_EQ(c.MVGPercent, 12.5) << k.json;
    EXPECT_EQ(c.TaxID, "222") << k.json;
    EXPECT_EQ(c.PasswordHash, before.PasswordHash) << k.json;
  }
}

}  // namespace
}  // namespace brindlow
