// Readers of numbers from requests. None of them fails: what does not read
// as a number gives 0.
#pragma once

#include <cstdint>
#include <string_view>

#include "http/request.h"

namespace brindlow::http {

// Base-10 integer with an optional leading sign and nothing else; beyond
// the 64-bit range the nearest limit; anything else 0.
int64_t parseInt64(std::string_view text);

// Decimal number with a point as decimal mark, optional sign and exponent;
// empty, unreadable, NaN and infinite values (also ones that overflow) are 0.
double parseDecimal(std::string_view text);

// The first value of `name` in the query string only.
int64_t qInt64(const Request& r, std::string_view name);
// The first value of `name` in the form: body first, then query string.
int64_t formInt64(const Request& r, std::string_view name);
// The text matched by the route's wildcard `{name}`.
int64_t pathInt64(const Request& r, std::string_view name);

}  // namespace brindlow::http
