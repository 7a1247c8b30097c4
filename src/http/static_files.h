// The files under /static/, served from the bytes embedded in the executable.
#pragma once

#include "http/request.h"

namespace brindlow::http {

// GET/HEAD of "/static/NAME": the file with its content type, length and
// byte-range support; "/static/" lists the files; anything else 404.
void serveStatic(Response& resp, const Request& req);

}  // namespace brindlow::http
