// The in-memory store: every record lives in hash maps guarded by one
// reader-writer lock, taken by every operation for its whole run.
//
//   auto repo = NewMemoryRepository();
//   repo->InsertCompany({.Name = "Acme"});
#pragma once

#include <memory>

#include "repository/repository.h"

namespace brindlow::repository {

class MemoryRepository;

// A new, empty store (every counter at 1) that reads the given clock.
std::unique_ptr<MemoryRepository> NewMemoryRepository(const Clock& clock = systemClock());

}  // namespace brindlow::repository
