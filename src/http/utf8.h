// UTF-8 validity, shared by the path and form decoders.
#pragma once

#include <string_view>

namespace brindlow::http {

// True when `text` is well-formed UTF-8: shortest forms only, no surrogate
// halves, nothing above U+10FFFF.
bool validUtf8(std::string_view text);

}  // namespace brindlow::http
