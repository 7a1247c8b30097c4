// The settings save rules and the reset that undoes a save.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "repository/memory.h"
#include "server.h"

namespace brindlow {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::Not;

// The tests compare against these values: 8 days and 25 percent must survive a save with unusable
// numbers, and the two-line BankInfo checks that line breaks reach the page. Rounding is not set
// here, so the settings page starts with "none" selected.
Config startupConfig() {
  Config c;
  c.ListenAddr = "127.0.0.1:0";
  c.CompanyName = "Brandur Consulting";
  c.CompanyAddress = "Gøtugjógv 3, FO-100 Tórshavn";
  c.CompanyPhone = "+298 123456";
  c.CompanyEmail = "post@example.fo";
  c.CompanyWeb = "example.fo";
  c.TaxID = "123456";
  c.BankInfo = "Bank 6460\nKonto 1234567";
  c.PaymentTermsDays = 8;
  c.MVGPercent = 25;
  return c;
}

// Builds the request a browser form would send. The form is parsed from r.body and not from the
// parameter, which has already been moved from by then.
Request post(std::string body) {
  Request r;
  r.method = "POST";
  r.path = "/settings";
  r.body = std::move(body);
  r.form = http::Form::Parse(r.body);
  return r;
}

class SettingsTest : public ::testing::Test {
 protected:
  // Replaces any earlier server along with its repository, so a test may call this again to drop
  // what its previous saves changed. parseTemplates gives a false value on success and has to run
  // before a handler renders a page.
  void SetUp() override {
    server = std::make_unique<Server>(startupConfig(), repository::NewMemoryRepository(clock),
                                      Logger([](std::string_view) {}, "", false),
                                      Logger([](std::string_view) {}, "", false), Time(), clock);
    ASSERT_FALSE(server->parseTemplates());
  }
  // Calls the handler directly, with no routing or socket. The returned page shows what the user
  // would see; what was really stored is read separately through cfgCopy.
  Response save(std::string body) {
    Response w;
    server->handleSettingsSave(w, post(std::move(body)));
    return w;
  }

  // Declared before the server, so it is destroyed after the server that was constructed with it.
  ManualClock clock{fromLocal(2025, 3, 14, 9, 0, 0)};
  std::unique_ptr<Server> server;
};

TEST_F(SettingsTest, PageShowsTheCurrentSettings) {
  Response w;
  server->handleSettings(w, Request{});
  EXPECT_EQ(w.status, 200);
  EXPECT_THAT(w.body, Not(HasSubstr("Saved.")));
  EXPECT_THAT(w.body, HasSubstr(R"(name="company_name" value="Brandur Consulting")"));
  EXPECT_THAT(w.body, HasSubstr(R"(name="payment_terms_days" value="8")"));
  EXPECT_THAT(w.body, HasSubstr(R"(name="mvg_percent" step="0.01" value="25.00")"));
  // The text area keeps the line break; the newline after the start tag is
  // the one the HTML parser drops.
  EXPECT_THAT(w.body, HasSubstr("rows=\"3\">\nBank 6460\nKonto 1234567</textarea>"));
}

TEST_F(SettingsTest, NumbersAreTakenOnlyWhenPositive) {
  struct Case {
    const char* terms;
    const char* mvg;
    int64_t wantTerms;
    double wantMVG;
    const char* shownMVG;
  };
  // Both fields start at 8 and 25. Empty, zero, negative and non-numeric input keeps those values,
  // and so do "2.5" for the whole-number days and "12,5" with a decimal comma. The last row takes
  // 0.01, the smallest step the percent field offers.
  constexpr Case kCases[] = {
      {"14", "12.5", 14, 12.5, "12.50"},
      {"", "", 8, 25, "25.00"},
      {"0", "0", 8, 25, "25.00"},
      {"-5", "-1", 8, 25, "25.00"},
      {"2.5", "12,5", 8, 25, "25.00"},
      {"abc", "abc", 8, 25, "25.00"},
      {"3", "0.01", 3, 0.01, "0.01"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.terms) + " / " + c.mvg);
    // Without this the 14 and 12.5 stored by the first row would still be there, and the second
    // row, which expects 8 and 25, would fail.
    SetUp();  // a fresh server for each case
    Response w =
        save(std::string("company_name=X&payment_terms_days=") + c.terms + "&mvg_percent=" + c.mvg);
    // An unusable number is passed over silently: the save still answers 200 with the notice, and
    // the page shows the kept value.
    EXPECT_EQ(w.status, 200);
    EXPECT_THAT(w.body, HasSubstr(R"(<p class="notice">Saved.</p>)"));
    Config now = server->cfgCopy();
    EXPECT_EQ(now.PaymentTermsDays, c.wantTerms);
    EXPECT_DOUBLE_EQ(now.MVGPercent, c.wantMVG);
    EXPECT_THAT(w.body, HasSubstr("name=\"payment_terms_days\" value=\"" +
                                  std::to_string(c.wantTerms) + "\""));
    EXPECT_THAT(w.body, HasSubstr("value=\"" + std::string(c.shownMVG) + "\""));
  }
}

TEST_F(SettingsTest, TextsAreTakenAsSentAndMissingOnesEmptied) {
  // Form decoding turns "+" into a space, %0D%0A into a line break and %3C into "<". The two
  // spaces at each end of the address show that nothing is trimmed.
  Response w = save("company_name=&company_address=++Road+1++&bank_info=A%0D%0AB&tax_id=%3Cb%3E");
  Config now = server->cfgCopy();
  EXPECT_EQ(now.CompanyName, "");
  EXPECT_EQ(now.CompanyAddress, "  Road 1  ");
  EXPECT_EQ(now.BankInfo, "A\r\nB");
  EXPECT_EQ(now.TaxID, "<b>");
  EXPECT_EQ(now.CompanyPhone, "");  // not sent
  EXPECT_EQ(now.CompanyEmail, "");
  EXPECT_EQ(now.CompanyWeb, "");
  // Unlike the phone number, which is emptied when missing, the listen address is left alone by a
  // save.
  EXPECT_EQ(now.ListenAddr, "127.0.0.1:0");
  EXPECT_THAT(w.body, HasSubstr(R"(<p class="notice">Saved.</p>)"));
  // The tag is stored as typed and escaped only when the page is written.
  EXPECT_THAT(w.body, HasSubstr(R"(name="tax_id" value="&lt;b&gt;")"));
}

TEST_F(SettingsTest, ResetRestoresTheStartupValues) {
  (void)save("company_name=Other&payment_terms_days=30&mvg_percent=10");
  // Makes sure the save took effect; otherwise the checks after the reset would pass without the
  // reset doing anything.
  ASSERT_EQ(server->cfgCopy().CompanyName, "Other");
  // Runs one reset at once, with the clock left where it is.
  server->resetOnce(10min);
  Config now = server->cfgCopy();
  EXPECT_EQ(now.CompanyName, "Brandur Consulting");
  EXPECT_EQ(now.BankInfo, "Bank 6460\nKonto 1234567");
  EXPECT_EQ(now.PaymentTermsDays, 8);
  EXPECT_DOUBLE_EQ(now.MVGPercent, 25);
  Response w;
  server->handleSettings(w, Request{});
  EXPECT_THAT(w.body, HasSubstr(R"(name="company_name" value="Brandur Consulting")"));
  EXPECT_THAT(w.body, HasSubstr(R"(value="25.00")"));
}

// Builds its own server from an empty Config, since the text checked here needs no company
// details.
TEST(AboutTest, NamesTheResetInterval) {
  ManualClock clock{Time()};
  Server server(Config{}, repository::NewMemoryRepository(clock),
                Logger([](std::string_view) {}, "", false),
                Logger([](std::string_view) {}, "", false), Time(), clock);
  ASSERT_FALSE(server.parseTemplates());
  Response w;
  server.handleAbout(w, Request{});
  EXPECT_EQ(w.status, 200);
  EXPECT_THAT(w.body, HasSubstr("<h2>About this POC</h2>"));
  EXPECT_THAT(w.body, HasSubstr("<p class=\"poc-warning\"><b>POC reset:</b> all in-memory data is "
                                "wiped every 10 minutes and whenever the process restarts.</p>"));
  EXPECT_THAT(w.body, HasSubstr(R"(<button hx-get="/main?company_id=0&amp;assignment_id=0" hx-target="#main">Back to timer</button>)"));
}

TEST_F(SettingsTest, RoundingRuleIsChosenFromTheOffer) {
  Response shown;
  server->handleSettings(shown, Request{});
  EXPECT_THAT(shown.body, HasSubstr(R"(<option value="none" selected>None (hours to 0.01)</option>)"));
  EXPECT_THAT(shown.body, HasSubstr(R"(<option value="up 15">Each session up to 15 min</option>)"));

  Response saved = save("company_name=A&rounding=nearest+6");
  EXPECT_THAT(saved.body, HasSubstr("Saved."));
  // "nearest+6" arrives as "nearest 6", the same text as the option's value, and is split into a
  // mode and a number of minutes.
  EXPECT_EQ(server->cfgCopy().Rounding,
            (invoice::RoundingRule{invoice::RoundingRule::Mode::Nearest, 6}));
  EXPECT_THAT(saved.body, HasSubstr(R"(<option value="nearest 6" selected>)"));

  // An older form without the field keeps the rule; an unknown rule changes nothing.
  save("company_name=B");
  EXPECT_EQ(server->cfgCopy().Rounding.minutes, 6);
  Response refused = save("company_name=C&rounding=up+7");
  EXPECT_THAT(refused.body, HasSubstr("Unknown rounding rule."));
  // The refused request also carried the name C, so finding B shows that the whole save was
  // dropped. This differs from a bad number, where the other fields are still saved.
  EXPECT_EQ(server->cfgCopy().CompanyName, "B");
  EXPECT_EQ(server->cfgCopy().Rounding.minutes, 6);
}

}  // namespace
}  // namespace brindlow
