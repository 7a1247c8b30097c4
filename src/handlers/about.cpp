// The about page: what the program is, and where its data are kept (or
// that they are wiped, in the demonstration).
#include <string>

#include "server.h"

namespace brindlow {

namespace {

struct aboutView {
  bool Resets = false;
  int64_t ResetIntervalMinutes = 0;
  std::string Database;
};

mustache::data aboutData(const aboutView& v) {
  mustache::data d;
  d["Resets"] = v.Resets;
  d["ResetIntervalMinutes"] = std::to_string(v.ResetIntervalMinutes);
  d["Database"] = v.Database;
  return d;
}

}  // namespace

void Server::handleAbout(Response& w, const Request&) {
  render(w, "about_page", aboutData({.Resets = isDemo(),
                                     .ResetIntervalMinutes = kResetIntervalMinutes,
                                     .Database = initialCfg.Database}));
}

}  // namespace brindlow
