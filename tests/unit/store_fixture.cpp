/*
 * Makes the stores that the parameterized tests run on and clears up after them. A memory store
 * needs only the clock, while a SQLite store gets a fresh folder, is opened on a file there and is
 * migrated before use. The folder has to outlive the open store, so the store is released first.
 */
#include "store_fixture.h"

#include <stdlib.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <system_error>

#include "repository/memory.h"
#include "repository/sqlite.h"

namespace brindlow::repository {

std::string storeKindName(StoreKind kind) {
  switch (kind) {
    case StoreKind::Memory: return "Memory";
    case StoreKind::Sqlite: return "Sqlite";
  }
  return "Unknown";
}

TempDir::TempDir() {
  // mkdtemp writes the final name over the X's in this buffer, so path_ is taken from it only
  // after the call has succeeded.
  std::string pattern = (std::filesystem::temp_directory_path() / "brindlow-store-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("cannot make a temporary folder: " + std::string(std::strerror(errno)));
  }
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

StoreUnderTest::StoreUnderTest(StoreKind kind, const Clock& clock) {
  if (kind == StoreKind::Memory) {
    store_ = NewMemoryRepository(clock);
    return;
  }
  dir_ = std::make_unique<TempDir>();
  Result<std::unique_ptr<SqliteRepository>> opened =
      OpenSqliteRepository((dir_->path() / "store.db").string(), clock);
  if (!opened.ok()) throw std::runtime_error(opened.error().text());
  if (Error err = opened.value()->Migrate()) throw std::runtime_error(err.text());
  store_ = std::move(opened).value();
}

StoreUnderTest::~StoreUnderTest() { store_.reset(); }

}  // namespace brindlow::repository
