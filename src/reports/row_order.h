// The order of report rows: by company name, then assignment name, both
// case-insensitive, with identifiers breaking ties so that two companies
// of one name stay apart.
#pragma once

#include <cstdint>
#include <string>
#include <tuple>

#include "repository/case_fold.h"

namespace brindlow::reports {

struct RowKey {
  std::string companyFold;
  int64_t companyID = 0;
  std::string assignmentFold;
  int64_t assignmentID = 0;
  int64_t taskID = 0;  // tasks get their numbers in the order they are made

  friend auto operator<=>(const RowKey&, const RowKey&) = default;
};

inline RowKey rowKey(const std::string& companyName, int64_t companyID, const std::string& assignmentName,
                     int64_t assignmentID, int64_t taskID) {
  return {repository::foldCase(companyName), companyID, repository::foldCase(assignmentName), assignmentID,
          taskID};
}

}  // namespace brindlow::reports
