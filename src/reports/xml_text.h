// Text made safe for XML content and attribute values (the server-rendered
// chart): the five special characters as entities, characters XML 1.0 does
// not allow dropped, and bytes that are not UTF-8 as U+FFFD.
//
//   xmlText("Bá & <Sons> \"ltd\"") == "Bá &amp; &lt;Sons&gt; &quot;ltd&quot;"
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace brindlow::reports {

std::string xmlText(std::string_view text);

// The same without the entities, for a library that writes them itself:
// characters XML 1.0 does not allow dropped, bytes that are not UTF-8 as
// U+FFFD, and at most `maxCodePoints` characters kept.
std::string xmlAllowedText(std::string_view text, std::size_t maxCodePoints = std::string_view::npos);

}  // namespace brindlow::reports
