// The hourly rate in force for an assignment.
#pragma once

#include "repository/repository.h"

namespace brindlow::invoice {

// The assignment's own rate, or its company's when the assignment's is
// exactly 0.
inline double hourlyRateInForce(const repository::Assignment& a, const repository::Company& c) {
  return a.HourlyRate == 0 ? c.HourlyRate : a.HourlyRate;
}

}  // namespace brindlow::invoice
