// The view record of the page shell and the main fragment.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "repository/repository.h"
#include "templates.h"
#include "clock.h"

namespace brindlow {

struct mainView {
  std::string Version;
  Time ResetAt;
  int64_t ResetIntervalMinutes = 0;
  std::vector<repository::Company> Companies;
  int64_t CompanyID = 0;
  std::vector<repository::Assignment> Assignments;
  int64_t AssignmentID = 0;
  const repository::Assignment* Assignment = nullptr;  // into Assignments
  std::vector<repository::Task> Tasks;
  std::vector<repository::WorkSession> Sessions;
  double TotalHours = 0;
  double TotalAmount = 0;
  const repository::WorkSession* Running = nullptr;  // into Sessions
  int64_t EditingTaskID = 0;
  bool AddingTask = false;
  std::string Notice;
  std::string AppError;
};

}  // namespace brindlow
