// loadConfig on arbitrary file contents: it never crashes, a failure is the
// parse error, and a loaded configuration always carries its defaults.
#include <unistd.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "server.h"

namespace {

void require(bool ok) {
  if (!ok) std::abort();
}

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
  require(f != nullptr);
  require(std::fwrite(data, 1, size, f) == size);
  require(std::fclose(f) == 0);

  const auto loaded = brindlow::loadConfig(path);
  std::remove(path.c_str());
  if (!loaded.ok()) {
    require(loaded.error().text().rfind("cannot parse config: ", 0) == 0);
    const brindlow::Config& zero = loaded.value();
    require(zero.ListenAddr.empty() && zero.PaymentTermsDays == 0 && zero.MVGPercent == 0);
    return 0;
  }
  const brindlow::Config& c = loaded.value();
  require(!c.ListenAddr.empty());
  require(c.PaymentTermsDays > 0);
  require(c.MVGPercent > 0);
  require(!std::isnan(c.MVGPercent));
  return 0;
}
