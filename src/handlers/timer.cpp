#include "server.h"

namespace brindlow {

void Server::handleSessionStart(Response& w, const Request&) { w.status = 501; }
void Server::handleSessionStop(Response& w, const Request&) { w.status = 501; }

}  // namespace brindlow
