// The full export's reader on any text: it never crashes; what it accepts
// is written in the one fixed form, which reads back to the same records
// (written again, the same bytes); and an import of it into an empty store
// either stores it all or leaves the store empty.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "check.h"
#include "export/full_export.h"
#include "repository/memory.h"

using namespace brindlow;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  Result<repository::Snapshot> read = exportdoc::readFullExport(text, 6);
  if (!read.ok()) {
    FUZZ_CHECK(!read.error().text().empty());
    return 0;
  }
  const std::string written = exportdoc::writeFullExport(read.value(), 6);
  Result<repository::Snapshot> again = exportdoc::readFullExport(written, 6);
  FUZZ_CHECK(again.ok());
  FUZZ_CHECK(exportdoc::writeFullExport(again.value(), 6) == written);

  auto store = repository::NewMemoryRepository();
  const Error err = store->ImportAll(read.value());
  Result<repository::Snapshot> stored = store->ReadAll();
  FUZZ_CHECK(stored.ok());
  if (err) {
    FUZZ_CHECK(store->IsEmpty().value());
  } else {
    // The store gives back what it took, but for what it computes itself.
    FUZZ_CHECK(exportdoc::writeFullExport(stored.value(), 6) == written);
  }
  return 0;
}
