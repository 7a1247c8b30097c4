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

// The most digits a money, rate or percentage field may have before the
// decimal point. Products and sums of such numbers stay far inside what a
// double holds, so no infinite or NaN amount is ever stored, shown or
// printed.
inline constexpr int kMaxIntegerDigits = 12;

// True when `text`, read as parseDecimal reads it, is a number with more
// than kMaxIntegerDigits digits before the decimal point (leading zeros
// not counted, the exponent applied): also one beyond what a double holds,
// and "inf". Unreadable text and NaN are not too large (they read as 0).
bool decimalTooLarge(std::string_view text);

// The first value of `name` in the query string only.
int64_t qInt64(const Request& r, std::string_view name);
// The first value of `name` in the form: body first, then query string.
int64_t formInt64(const Request& r, std::string_view name);
// The text matched by the route's wildcard `{name}`.
int64_t pathInt64(const Request& r, std::string_view name);

}  // namespace brindlow::http
