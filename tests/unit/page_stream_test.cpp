#include "page_stream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace brindlow {
namespace {

// Every chunk of a stream, until it says Done (at most `limit` calls).
std::vector<std::string> chunksOf(const http::BodyStream& stream, int limit = 10'000) {
  std::vector<std::string> chunks;
  std::string chunk;
  for (int i = 0; i < limit; ++i) {
    if (stream(chunk) == http::StreamStep::Done) return chunks;
    chunks.push_back(chunk);
  }
  ADD_FAILURE() << "the stream never ended";
  return chunks;
}

// `count` parts of "<tr>N</tr>" padded to `bytes` each.
Fragment rowsInParts(std::string_view name, size_t count, size_t bytes) {
  return {.name = name, .write = [count, bytes](std::string& out, size_t& next) {
            std::string row = "<tr>" + std::to_string(next) + "</tr>";
            row.resize(bytes, ' ');
            out += row;
            return ++next >= count;
          }};
}

// Streamed, a page is the bytes spliceFragments makes of it, in chunks of
// about kPageChunkBytes: text past a chunk is cut, a part never is, and no
// chunk but the last is short of the size.
TEST(SplicedStreamTest, SendsWhatSplicingMakesInChunks) {
  const std::string rows = spliceMarker("Rows"), main = spliceMarker("Main"), chart = spliceMarker("Chart");
  const std::string longText(3 * kPageChunkBytes + 17, 'x');
  struct Case {
    const char* name;
    std::string text;
    size_t parts;
    size_t partBytes;
  };
  const Case cases[] = {
      {"rows inside a fragment put in", "<html>" + main + "</html>", 3, 20},
      {"rows in the text itself", "<table>" + rows + "</table>" + chart, 5, 10},
      {"rows over many chunks", "<table>" + rows + "</table>", 2000, 1000},
      {"long text around the rows", longText + rows + longText, 100, 700},
      {"rows twice, each from the first part", rows + "|" + rows, 90, 1000},
      {"no rows at all", "<table></table>", 0, 10},
      {"a marker not given, and a NUL", std::string("a\0b", 3) + spliceMarker("Other") + rows, 1, 5},
      {"empty text", "", 1, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto fragments = [&] {
      return std::vector<Fragment>{{"Main", "<main>" + rows + chart + "</main>"},
                                   rowsInParts("Rows", c.parts, c.partBytes),
                                   {"Chart", "<svg/>"}};
    };
    std::string whole = c.text;
    spliceFragments(whole, fragments());

    const std::vector<std::string> chunks = chunksOf(splicedStream(c.text, fragments()));
    std::string sent;
    for (size_t i = 0; i < chunks.size(); ++i) {
      EXPECT_FALSE(chunks[i].empty()) << "chunk " << i;
      EXPECT_LE(chunks[i].size(), kPageChunkBytes + c.partBytes) << "chunk " << i;
      if (i + 1 < chunks.size()) {
        EXPECT_GE(chunks[i].size(), kPageChunkBytes) << "chunk " << i;
      }
      sent += chunks[i];
    }
    EXPECT_EQ(sent.size(), whole.size());
    EXPECT_TRUE(sent == whole);
  }
}

// Only a fragment written in parts makes a stream; the rest are spliced
// into the body at once, as before.
TEST(SplicedStreamTest, AnswersAStreamOnlyForFragmentsInParts) {
  http::Response whole;
  whole.body = "<p>" + spliceMarker("Rows") + "</p>";
  answerSpliced(whole, {{"Rows", "<tr/>"}});
  EXPECT_EQ(whole.body, "<p><tr/></p>");
  EXPECT_FALSE(whole.stream);

  http::Response inParts;
  inParts.body = "<p>" + spliceMarker("Rows") + "</p>";
  answerSpliced(inParts, {rowsInParts("Rows", 2, 12)});
  ASSERT_TRUE(inParts.stream);
  EXPECT_TRUE(inParts.body.empty());
  const std::vector<std::string> chunks = chunksOf(inParts.stream);
  ASSERT_EQ(chunks.size(), 1u);
  EXPECT_EQ(chunks[0], "<p><tr>0</tr>  <tr>1</tr>  </p>");
}

}  // namespace
}  // namespace brindlow
