// The conversion to Windows-1252 that the PDF fonts (WinAnsiEncoding) need.
//
//   toCp1252("Tórshavn €5") == "T\xF3rshavn \x80" "5"
//   toCp1252("Ωμέγα") == "....."
#pragma once

#include <string>
#include <string_view>

namespace brindlow::invoice {

// Each character that Windows-1252 has becomes its byte; every other
// character, and every byte that is not part of well-formed UTF-8, becomes
// one ".". The C1 controls U+0080..U+009F are not Windows-1252 characters.
std::string toCp1252(std::string_view utf8);

}  // namespace brindlow::invoice
