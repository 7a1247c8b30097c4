/*
 * Both settings handlers answer with status 501 and ignore the request.
 */
#include "server.h"

namespace brindlow {

void Server::handleSettings(Response& w, const Request&) { w.status = 501; }
void Server::handleSettingsSave(Response& w, const Request&) { w.status = 501; }

}  // namespace brindlow
