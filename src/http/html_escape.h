// Escaping for the few HTML bodies the HTTP layer writes itself (redirect
// links, the folder listing); templates escape on their own.
#pragma once

#include <string>
#include <string_view>

namespace brindlow::http {

// Writes & < > " ' as character references.
std::string escapeHtml(std::string_view text);

}  // namespace brindlow::http
