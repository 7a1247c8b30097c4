#include "server.h"

namespace brindlow {

void Server::handleCompanyForm(Response& w, const Request&) { w.status = 501; }
void Server::handleCompanySave(Response& w, const Request&) { w.status = 501; }
void Server::handleCompanyDelete(Response& w, const Request&) { w.status = 501; }

}  // namespace brindlow
