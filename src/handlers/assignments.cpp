#include "server.h"

namespace brindlow {

void Server::handleAssignmentForm(Response& w, const Request&) { w.status = 501; }
void Server::handleAssignmentSave(Response& w, const Request&) { w.status = 501; }
void Server::handleAssignmentDelete(Response& w, const Request&) { w.status = 501; }

}  // namespace brindlow
