// The reader of a report's sessions for a store that reads them all at once.
#include <algorithm>
#include <utility>

#include "repository/repository.h"

namespace brindlow::repository {
namespace {

class ListReader final : public ReportSessionReader {
 public:
  explicit ListReader(std::vector<reports::ReportSession> list) : list_(std::move(list)) {}

  int64_t count() const override { return static_cast<int64_t>(list_.size()); }

  Error next(std::vector<reports::ReportSession>& batch, std::size_t max) override {
    batch.clear();
    // next_ never passes the list's size, so the subtraction cannot wrap. Five sessions read with
    // a max of 2 come as 2, 2, 1 and then an empty batch.
    const std::size_t n = std::min(max, list_.size() - next_);
    // The sessions are moved out but their slots stay, so count() keeps its value during the read.
    for (std::size_t i = 0; i < n; ++i) batch.push_back(std::move(list_[next_ + i]));
    next_ += n;
    return {};
  }

 private:
  std::vector<reports::ReportSession> list_;
  std::size_t next_ = 0;
};

}  // namespace

// The whole list is read before the reader exists, so a read error comes from here and not from
// next().
Result<std::unique_ptr<ReportSessionReader>> Repository::ReadReportSessions(const ReportRange& range) {
  Result<std::vector<reports::ReportSession>> found = ReportSessions(range);
  if (!found.ok()) return found.error();
  return std::unique_ptr<ReportSessionReader>(std::make_unique<ListReader>(std::move(found).value()));
}

}  // namespace brindlow::repository
