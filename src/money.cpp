#include "money.h"

#include <fmt/format.h>

namespace brindlow {

std::string money(double v) { return fmt::format("{:.2f}", v); }

}  // namespace brindlow
