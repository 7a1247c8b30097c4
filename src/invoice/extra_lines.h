// The extra invoice lines that are not timed work (pieces, fixed prices).
#pragma once

#include <string>

namespace brindlow::invoice {

struct ExtraLine {
  std::string Description;
  double Quantity = 0;
  std::string Unit;
  double UnitPrice = 0;
};

}  // namespace brindlow::invoice
