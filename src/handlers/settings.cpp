// The settings page: the sender details and invoice defaults of the running
// process, changed in `Cfg` until the next reset; the durable store also
// keeps them for the next start.
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "handlers/form_checks.h"
#include "http/readers.h"
#include "server.h"

namespace brindlow {

namespace {

struct settingsView {
  Config Cfg;
  bool Saved = false;
  std::string Error;  // why a save was refused; empty otherwise
  // The main screen's selection when the page was opened, for Back.
  int64_t CompanyID = 0;
  int64_t AssignmentID = 0;
};

mustache::data settingsData(const settingsView& v) {
  mustache::data cfg;
  cfg["CompanyName"] = v.Cfg.CompanyName;
  cfg["CompanyAddress"] = v.Cfg.CompanyAddress;
  cfg["CompanyPhone"] = v.Cfg.CompanyPhone;
  cfg["CompanyEmail"] = v.Cfg.CompanyEmail;
  cfg["CompanyWeb"] = v.Cfg.CompanyWeb;
  cfg["TaxID"] = v.Cfg.TaxID;
  cfg["BankInfo"] = v.Cfg.BankInfo;
  cfg["PaymentTermsDays"] = std::to_string(v.Cfg.PaymentTermsDays);
  cfg["MVGPercent"] = money(v.Cfg.MVGPercent);
  mustache::data rules{mustache::data::type::list};
  for (const invoice::RoundingRule& rule : invoice::allRoundingRules()) {
    mustache::data option;
    option["Key"] = invoice::roundingRuleKey(rule);
    option["Label"] = invoice::roundingRuleLabel(rule);
    option["Selected"] = rule == v.Cfg.Rounding;
    rules.push_back(std::move(option));
  }
  cfg["RoundingRules"] = std::move(rules);
  mustache::data d;
  d["Cfg"] = std::move(cfg);
  d["Saved"] = v.Saved;
  d["Error"] = v.Error;
  d["HasError"] = !v.Error.empty();
  d["CompanyID"] = std::to_string(v.CompanyID);
  d["AssignmentID"] = std::to_string(v.AssignmentID);
  return d;
}

}  // namespace

void Server::handleSettings(Response& w, const Request& r) {
  render(w, "settings_page", settingsData({.Cfg = cfgCopy(),
                                           .Saved = false,
                                           .Error = {},
                                           .CompanyID = http::qInt64(r, "company_id"),
                                           .AssignmentID = http::qInt64(r, "assignment_id")}));
}

void Server::handleSettingsSave(Response& w, const Request& r) {
  // A refused save changes no setting: the page shows them as they stand.
  // The sender details have the invoice's cap, since the invoice form
  // starts from them.
  const std::string problem = formProblem(r.form, {
      {"company_name", "Company name"},
      {"company_address", "Address"},
      {"company_phone", "Phone"},
      {"company_email", "Email"},
      {"company_web", "Web"},
      {"tax_id", "V-tal"},
      {"bank_info", "Bank info"},
      {"payment_terms_days", "Payment terms"},
      {"mvg_percent", "MVG %", "MVG is too large."},
  }, kMaxInvoiceTextBytes);
  const int64_t companyID = http::formInt64(r, "company_id");
  const int64_t assignmentID = http::formInt64(r, "assignment_id");
  // A form without the field (an older page) keeps the rule.
  std::optional<invoice::RoundingRule> rounding;
  if (r.form.has("rounding")) {
    Result<invoice::RoundingRule> rule = invoice::parseRoundingRule(r.form.get("rounding"));
    if (rule.ok()) rounding = rule.value();
  }
  const std::string refusal =
      !problem.empty() ? problem
      : (r.form.has("rounding") && !rounding) ? std::string("Unknown rounding rule.")
                                              : std::string();
  if (!refusal.empty()) {
    render(w, "settings_page", settingsData({.Cfg = cfgCopy(),
                                             .Saved = false,
                                             .Error = refusal,
                                             .CompanyID = companyID,
                                             .AssignmentID = assignmentID}));
    return;
  }

  // Everything is read and copied before `mu` is taken, so the lock covers
  // only the assignments and the copy back.
  std::string name(r.form.get("company_name"));
  std::string address(r.form.get("company_address"));
  std::string phone(r.form.get("company_phone"));
  std::string email(r.form.get("company_email"));
  std::string web(r.form.get("company_web"));
  std::string taxID(r.form.get("tax_id"));
  std::string bank(r.form.get("bank_info"));
  int64_t terms = http::parseInt64(r.form.get("payment_terms_days"));
  double mvg = http::parseDecimal(r.form.get("mvg_percent"));
  const auto changeOf = [&](Config& c) {
    c.CompanyName = name;
    c.CompanyAddress = address;
    c.CompanyPhone = phone;
    c.CompanyEmail = email;
    c.CompanyWeb = web;
    c.TaxID = taxID;
    c.BankInfo = bank;
    if (terms > 0) c.PaymentTermsDays = terms;
    if (mvg > 0) c.MVGPercent = mvg;
    if (rounding) c.Rounding = *rounding;
  };

  settingsView v{.Cfg = {}, .Saved = true, .Error = {}, .CompanyID = companyID, .AssignmentID = assignmentID};
  std::unique_lock saving(settingsSaveMu, std::defer_lock);
  // The durable store keeps the save, and only a kept save counts: one the
  // store refuses changes nothing and comes back with what was typed.
  if (!isDemo()) {
    saving.lock();
    Config changed = cfgCopy();
    changeOf(changed);
    if (Error err = repo->SaveSettings(settingsPageJson(changed))) {
      v.Cfg = std::move(changed);
      v.Saved = false;
      v.Error = err.text();
      render(w, "settings_page", settingsData(v));
      return;
    }
  }
  {
    std::lock_guard lock(mu);
    changeOf(Cfg);
    v.Cfg = Cfg;
  }
  render(w, "settings_page", settingsData(v));
}

}  // namespace brindlow
