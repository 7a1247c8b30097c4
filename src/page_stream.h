// A page sent while its long tables are written: the text with its
// fragments put in as spliceFragments puts them (templates.h), but a
// fragment written in parts goes out a chunk at a time, so the megabyte of
// a week's grid never sits whole in a buffer of its own.
//
//   render(w, "page", d);                      // the text, with markers
//   answerSpliced(w, std::move(fragments));    // w.body, or w.stream
#pragma once

#include <string>
#include <vector>

#include "http/request.h"
#include "templates.h"

namespace brindlow {

// About the bytes of each chunk: the text runs up to it, the parts of a
// fragment written in parts until it is reached.
inline constexpr size_t kPageChunkBytes = 64 * 1024;

// The bytes of `text` with each fragment in place of its markers, one
// chunk at each call. The fragments written whole go in at once, before the
// first chunk.
http::BodyStream splicedStream(std::string text, std::vector<Fragment> fragments);

// The fragments into `w.body` (spliced there at once), or, when one of them
// is written in parts, the body and they as w.stream.
void answerSpliced(http::Response& w, std::vector<Fragment> fragments);

}  // namespace brindlow
