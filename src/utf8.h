// The one UTF-8 decoder: the form and path decoders check text with it, the
// PDF's Windows-1252 conversion, the text cutters and the store's case fold
// walk text with it.
//
//   char32_t cp;
//   for (size_t i = 0, n; i < s.size(); i += n ? n : 1) n = decodeUtf8(s, i, cp);
#pragma once

#include <cstddef>
#include <string_view>

namespace brindlow {

// The length (1 to 4) of the well-formed UTF-8 sequence that starts at
// byte `i` of `s`, storing its code point in `cp`; 0 when the byte there
// does not start one (stray continuation byte, truncated or overlong
// sequence, surrogate, beyond U+10FFFF) or `i` is past the end.
std::size_t decodeUtf8(std::string_view s, std::size_t i, char32_t& cp);

// True when `text` is well-formed UTF-8: shortest forms only, no surrogate
// halves, nothing above U+10FFFF.
bool validUtf8(std::string_view text);

}  // namespace brindlow
