// Raw HTTP request bytes through request building, the router and every
// handler of the real Server (over a MemoryRepository, without a socket).
// An input may hold several requests one after the other, so the fuzzer can
// create records and then act on them; each input starts from an empty
// store. Every answer must be one the program is specified to give.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "check.h"
#include "raw_requests.h"
#include "server_fixture.h"

namespace {

using namespace brindlow;

using fuzz::RawRequest;
using fuzz::splitRequests;

void checkAnswer(const RawRequest& r, const http::Response& resp) {
  switch (resp.status) {
    case 200:
      break;
    case 301:
    case 303:  // /login, /logout without a login: back to the main screen
      FUZZ_CHECK(!resp.header("Location").empty());
      return;
    case 206:  // byte ranges of static files
    case 400:
    case 403:
    case 404:
    case 416:
      return;
    case 405: {
      const std::string_view allow = resp.header("Allow");
      FUZZ_CHECK(allow.find("GET") != std::string_view::npos);
      FUZZ_CHECK(allow.find("HEAD") != std::string_view::npos);
      return;
    }
    default:  // 500 is a template that failed; 501 a handler not written
      std::fprintf(stderr, "%s %s: status %d\n", r.method.c_str(), r.target.c_str(), resp.status);
      FUZZ_CHECK(!"an answer the program never gives");
  }
  const std::string_view type = resp.header("Content-Type");
  if (type == "application/pdf") {
    FUZZ_CHECK(r.method == "POST");
    FUZZ_CHECK(resp.body.rfind("%PDF-", 0) == 0);
    FUZZ_CHECK(resp.header("Content-Length") == std::to_string(resp.body.size()));
    FUZZ_CHECK(resp.body.find("%%EOF") != std::string::npos);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::resetServer();
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  for (RawRequest& r : splitRequests(in)) {
    const RawRequest copy = r;
    const http::Response resp = fuzz::call(std::move(r.method), std::move(r.target),
                                           std::move(r.body), std::move(r.headers));
    checkAnswer(copy, resp);
  }
  return 0;
}
