// Escaping of & < > " ' as character references: for the few HTML bodies
// the HTTP layer writes itself (redirect links, the folder listing) and, with
// the template engine's references for the quotes, for every template value.
#pragma once

#include <string>
#include <string_view>

namespace brindlow::http {

// & < > as &amp; &lt; &gt;, and " ' as `quot` and `apos`. Copies the runs
// between those characters at once.
std::string escapeHtmlWith(std::string_view text, std::string_view quot, std::string_view apos);
// The same onto the end of `out`.
void appendEscapedHtmlWith(std::string& out, std::string_view text, std::string_view quot, std::string_view apos);

// Quotes as &#34; and &#39;.
inline std::string escapeHtml(std::string_view text) { return escapeHtmlWith(text, "&#34;", "&#39;"); }

}  // namespace brindlow::http
