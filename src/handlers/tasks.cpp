#include "server.h"

namespace brindlow {

void Server::handleTaskNewForm(Response& w, const Request&) { w.status = 501; }
void Server::handleTaskEditForm(Response& w, const Request&) { w.status = 501; }
void Server::handleTaskCreate(Response& w, const Request&) { w.status = 501; }
void Server::handleTaskUpdate(Response& w, const Request&) { w.status = 501; }
void Server::handleTaskDelete(Response& w, const Request&) { w.status = 501; }

}  // namespace brindlow
