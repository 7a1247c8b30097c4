// The sort key for case-insensitive orders: every code point replaced by its
// simple (one-to-one) Unicode lower-case mapping. Comparing two keys byte by
// byte compares them code point by code point, because UTF-8 keeps that order.
//
//   std::sort(..., [](auto& a, auto& b) { return foldCase(a.Name) < foldCase(b.Name); });
#pragma once

#include <string>
#include <string_view>

namespace brindlow::repository {

// Bytes that are not valid UTF-8 are kept as they are, so they still sort by
// their byte value and never stop the fold.
std::string foldCase(std::string_view text);

}  // namespace brindlow::repository
