/*
 * Answers the invoice generation request with status 501, ignoring the request.
 */
#include "server.h"

namespace brindlow {

void Server::handleInvoiceGenerate(Response& w, const Request&) { w.status = 501; }

}  // namespace brindlow
