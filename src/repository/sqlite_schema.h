// The durable store's schema, built and upgraded in numbered steps. The
// number of the last step applied is the file's `PRAGMA user_version`: 0 for
// a new, empty file.
//
//   if (Error err = migrateSchema(db, schemaSteps())) return err;
//
// Adding a step: append {N + 1, "SQL"} to the table in sqlite_schema.cpp
// and a test that migrates a file made at version N. Versions only grow; a
// number may be skipped (one kept for a step made elsewhere). A step never changes
// once released: files out there were built with it.
#pragma once

#include <optional>
#include <span>
#include <string>

#include "repository/repository.h"
#include "repository/sqlite_connection.h"

namespace brindlow::repository::sqlite {

struct SchemaStep {
  int version;      // the user_version once the step is applied: 1, 2, 3 ...
  const char* sql;  // statements separated by semicolons
};

// Every step this program knows, in order.
std::span<const SchemaStep> schemaSteps();
// The version the last step leaves a file at.
int latestSchemaVersion();

// The file's user_version, or the message of the read that failed.
struct VersionRead {
  int version = 0;
  std::string failure;  // empty on success
};
VersionRead readSchemaVersion(Connection& db);

// Why this program must not touch the file, or nothing when it may: its
// version is above `known`, or it is at version 0 but already holds tables
// (a database of some other program), or reading it failed.
std::optional<std::string> schemaRefusal(Connection& db, int known);

// Applies, in order, each step above the file's version, each in one
// transaction together with the new user_version, so a failing step leaves
// the file at the version before it. Fails without a change when
// schemaRefusal refuses the file.
Error migrateSchema(Connection& db, std::span<const SchemaStep> steps);

}  // namespace brindlow::repository::sqlite
