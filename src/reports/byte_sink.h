// Where a streamed export hands its bytes: a callback that takes one chunk
// at a time and answers false when it can take no more (the client went
// away), which ends the export.
#pragma once

#include <functional>
#include <string_view>

namespace brindlow::reports {

using ByteSink = std::function<bool(std::string_view chunk)>;

}  // namespace brindlow::reports
