/*
 * Answers both invoice form requests with status 501, ignoring the request.
 */
#include "server.h"

namespace brindlow {

void Server::handleInvoiceForm(Response& w, const Request&) { w.status = 501; }
void Server::handleInvoiceLine(Response& w, const Request&) { w.status = 501; }

}  // namespace brindlow
