// loadConfig on arbitrary file contents: it never crashes, a failure is the
// parse error, and a loaded configuration always carries its defaults.
#include <unistd.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "check.h"
#include "server.h"

namespace {


// Built once, on first use, and kept for the whole process; the process id in the name keeps
// fuzzers running side by side off each other's file.
const std::string& configPath() {
  static const std::string path = [] {
    const char* dir = std::getenv("TMPDIR");
    std::string p = std::string(dir && *dir ? dir : "/tmp") + "/brindlow-fuzz-config-" +
                    std::to_string(getpid()) + ".json";
    return p;
  }();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& path = configPath();
  FILE* f = std::fopen(path.c_str(), "wb");
  FUZZ_CHECK(f != nullptr);
  FUZZ_CHECK(std::fwrite(data, 1, size, f) == size);
  // Closing flushes the buffered bytes, so it must succeed before loadConfig opens the file by
  // name.
  FUZZ_CHECK(std::fclose(f) == 0);

  const auto loaded = brindlow::loadConfig(path);
  // Removed before the checks below, since a broken property aborts and would leave the file
  // behind.
  std::remove(path.c_str());
  if (!loaded.ok()) {
    // rfind from position 0 matches only a prefix, so a failure to open the file breaks the
    // property too.
    FUZZ_CHECK(loaded.error().text().rfind("cannot parse config: ", 0) == 0);
    return 0;
  }
  const brindlow::Config& c = loaded.value();
  // Input that sets an empty address or a zero or negative number must either be refused above or
  // come out replaced.
  FUZZ_CHECK(!c.ListenAddr.empty());
  FUZZ_CHECK(c.PaymentTermsDays > 0);
  FUZZ_CHECK(c.MVGPercent > 0);
  FUZZ_CHECK(!std::isnan(c.MVGPercent));
  return 0;
}
