#include "handlers/main_view.h"
#include "server.h"

namespace brindlow {

mainView Server::buildMainView(int64_t companyID, int64_t assignmentID) {
  mainView v;
  v.CompanyID = companyID;
  v.AssignmentID = assignmentID;
  return v;
}

void Server::renderMainWith(Response& w, int64_t, int64_t, std::string_view, std::string_view) {
  w.status = 501;
}

void Server::handleIndex(Response& w, const Request&) { w.status = 501; }
void Server::handleMain(Response& w, const Request&) { w.status = 501; }

}  // namespace brindlow
