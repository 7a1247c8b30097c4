// The about page: what the program is, and where its data are kept (or
// that they are wiped, in the demonstration).
#include <string>

#include "http/readers.h"
#include "server.h"

namespace brindlow {

namespace {

struct aboutView {
  bool Resets = false;
  int64_t ResetIntervalMinutes = 0;
  std::string Database;
  // The main screen's selection when the page was opened, for Back.
  int64_t CompanyID = 0;
  int64_t AssignmentID = 0;
};

mustache::data aboutData(const aboutView& v) {
  mustache::data d;
  d["Resets"] = v.Resets;
  d["ResetIntervalMinutes"] = std::to_string(v.ResetIntervalMinutes);
  d["Database"] = v.Database;
  d["CompanyID"] = std::to_string(v.CompanyID);
  d["AssignmentID"] = std::to_string(v.AssignmentID);
  return d;
}

}  // namespace

void Server::handleAbout(Response& w, const Request& r) {
  render(w, "about_page", aboutData({.Resets = isDemo(),
                                     .ResetIntervalMinutes = kResetIntervalMinutes,
                                     .Database = initialCfg.Database,
                                     .CompanyID = http::qInt64(r, "company_id"),
                                     .AssignmentID = http::qInt64(r, "assignment_id")}));
}

}  // namespace brindlow
