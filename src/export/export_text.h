// The texts the full export writes its exact values as, and their strict
// readers: each reader takes exactly what its writer makes, so a value
// read and written again is the same text.
//
//   timeText(t) == "2025-03-05T09:00:00.000000000Z"      // UTC, nanoseconds
//   fixedText(12345, 2) == "123.45"   fixedText(-5, 4) == "-0.0005"
//   base64Text("PDF") == "UERG"
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "clock.h"
#include "money.h"

namespace brindlow::exportdoc {

// UTC, always nine decimals of the second; from 1677 to 2262, the span
// of the 64-bit nanoseconds a time is kept in.
std::string timeText(const Time& t);
std::optional<Time> readTime(std::string_view text);

// A whole number of 10^-decimals units with exactly `decimals` decimals
// (1 to 4) and a '-' for a negative value.
std::string fixedText(exact::Wide units, int decimals);
std::optional<exact::Wide> readFixed(std::string_view text, int decimals);

// Standard base64 with padding.
std::string base64Text(std::string_view bytes);
std::optional<std::string> readBase64(std::string_view text);

}  // namespace brindlow::exportdoc
