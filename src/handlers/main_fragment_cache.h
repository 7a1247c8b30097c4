// The last plain main fragment rendered for each company and assignment,
// with the store generation it was rendered at. Between two writes to the
// store every browser's GET /main of the same selection gets the same bytes,
// so rendering them again is wasted work.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

namespace brindlow {

class MainFragmentCache {
 public:
  // The fragment rendered for (companyID, assignmentID) at `generation`,
  // or null.
  std::shared_ptr<const std::string> find(int64_t companyID, int64_t assignmentID,
                                          uint64_t generation) const;
  void put(int64_t companyID, int64_t assignmentID, uint64_t generation, std::string html);

 private:
  struct Entry {
    uint64_t generation = 0;
    std::shared_ptr<const std::string> html;
  };
  // Selections a browser can send are unbounded; past this many the whole
  // cache is dropped rather than tracking use.
  static constexpr std::size_t kMaxEntries = 256;

  mutable std::mutex mu_;
  std::map<std::pair<int64_t, int64_t>, Entry> entries_;  // guarded by mu_
};

}  // namespace brindlow
