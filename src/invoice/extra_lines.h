// The extra invoice lines that are not timed work (pieces, fixed prices).
#pragma once

#include <string>

#include "money.h"

namespace brindlow::invoice {

struct ExtraLine {
  std::string Description;
  exact::Decimal Quantity;
  std::string Unit;
  exact::Decimal UnitPrice;
};

}  // namespace brindlow::invoice
