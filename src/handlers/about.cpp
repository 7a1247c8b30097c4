// The about page: what the program is, and that its data are wiped.
#include <string>

#include "server.h"

namespace brindlow {

namespace {

struct aboutView {
  int64_t ResetIntervalMinutes = 0;
};

mustache::data aboutData(const aboutView& v) {
  mustache::data d;
  d["ResetIntervalMinutes"] = std::to_string(v.ResetIntervalMinutes);
  return d;
}

}  // namespace

void Server::handleAbout(Response& w, const Request&) {
  render(w, "about_page", aboutData({.ResetIntervalMinutes = kResetIntervalMinutes}));
}

}  // namespace brindlow
