#include "server.h"

namespace brindlow {

void Server::handleSessionForm(Response& w, const Request&) { w.status = 501; }
void Server::handleSessionSave(Response& w, const Request&) { w.status = 501; }
void Server::handleSessionDelete(Response& w, const Request&) { w.status = 501; }

}  // namespace brindlow
