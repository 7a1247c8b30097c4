#include "page_stream.h"

#include <algorithm>
#include <memory>
#include <utility>

namespace brindlow {
namespace {

class SplicedPage {
 public:
  SplicedPage(std::string text, std::vector<Fragment> writers) : text_(std::move(text)), writers_(std::move(writers)) {
    for (const Fragment& f : writers_) markers_.push_back(spliceMarker(f.name));
  }

  http::StreamStep next(std::string& chunk) {
    chunk.clear();
    while (chunk.size() < kPageChunkBytes) {
      if (writing_) {
        if (writing_->write(chunk, part_)) writing_ = nullptr;
        continue;
      }
      if (at_ >= text_.size()) break;
      const auto [marker, writer] = nextMarker();
      const size_t end = writer ? marker : text_.size();
      const size_t take = std::min(end - at_, kPageChunkBytes - chunk.size());
      chunk.append(text_, at_, take);
      at_ += take;
      if (writer && at_ == marker) {
        at_ += markers_[static_cast<size_t>(writer - writers_.data())].size();
        writing_ = writer;
        part_ = 0;
      }
    }
    return chunk.empty() ? http::StreamStep::Done : http::StreamStep::More;
  }

 private:
  // The first writer's marker from at_ on: where, and whose (none: null).
  std::pair<size_t, const Fragment*> nextMarker() const {
    for (size_t z = text_.find('\0', at_); z != std::string::npos; z = text_.find('\0', z + 1)) {
      for (size_t i = 0; i < markers_.size(); ++i) {
        if (text_.compare(z, markers_[i].size(), markers_[i]) == 0) return {z, &writers_[i]};
      }
    }
    return {std::string::npos, nullptr};
  }

  std::string text_;
  std::vector<Fragment> writers_;
  std::vector<std::string> markers_;
  size_t at_ = 0;                      // the next byte of text_ to send
  const Fragment* writing_ = nullptr;  // the fragment whose parts are being sent
  size_t part_ = 0;                    // ... its cursor
};

}  // namespace

http::BodyStream splicedStream(std::string text, std::vector<Fragment> fragments) {
  std::vector<Fragment> whole, writers;
  for (Fragment& f : fragments) (f.write ? writers : whole).push_back(std::move(f));
  // A marker of a fragment not given stays as it is: the writers' markers
  // are left for the stream, also in the fragments put in.
  spliceFragments(text, whole);
  auto page = std::make_shared<SplicedPage>(std::move(text), std::move(writers));
  return [page](std::string& chunk) { return page->next(chunk); };
}

void answerSpliced(http::Response& w, std::vector<Fragment> fragments) {
  const bool inParts = std::any_of(fragments.begin(), fragments.end(), [](const Fragment& f) { return !!f.write; });
  if (!inParts) return spliceFragments(w.body, fragments);
  w.stream = splicedStream(std::move(w.body), std::move(fragments));
  w.body.clear();
}

}  // namespace brindlow
