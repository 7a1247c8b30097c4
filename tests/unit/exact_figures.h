// Exact figures written as text in tests: dec("12.345"), and how gtest
// prints them.
#pragma once

#include <ostream>
#include <string_view>

#include "money.h"

namespace brindlow::exact {

// A figure the test knows to be readable.
inline Decimal dec(std::string_view text) { return parseDecimal(text).value; }

inline void PrintTo(const Decimal& d, std::ostream* os) { *os << print(d); }
inline void PrintTo(const Ore& o, std::ostream* os) { *os << print(o) << " DKK"; }

}  // namespace brindlow::exact
