/*
 * Answers with status 501, whatever the request holds.
 */
#include "server.h"

namespace brindlow {

void Server::handleAbout(Response& w, const Request&) { w.status = 501; }

}  // namespace brindlow
