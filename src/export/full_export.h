// The full export: every record of a store as one JSON document, and the
// reading of such a document back into a Snapshot for an import.
//
//   std::string doc = writeFullExport(all, sqlite::latestSchemaVersion());
//   Result<Snapshot> back = readFullExport(doc, sqlite::latestSchemaVersion());
//
// The document is written in one fixed form (keys in a fixed order, two
// spaces of indentation, lists by ID), so a document read and written
// again is the same bytes. Times are UTC with nanoseconds, money and the
// other exact figures decimal texts ("1425.00", "25.0000"), PDFs base64.
// The schema version is that of the durable store's schema, also for an
// export of the memory store: it says which records and fields there are.
#pragma once

#include <string>
#include <string_view>

#include "error.h"
#include "repository/snapshot.h"

namespace brindlow::exportdoc {

// Names the document kind, so that any other JSON file is refused.
inline constexpr const char* kFormatName = "brindlow-web full export";

std::string writeFullExport(const repository::Snapshot& all, int schemaVersion);

// The records of a document written by writeFullExport of this or an
// older version. Refuses, naming what is wrong: text that is not JSON, a
// document of another kind, one whose schema version is above
// `knownVersion` ("This export is from a newer version (N) of
// brindlow-web."), a missing field or one of the wrong type or form
// ("sessions[2].start: not a time ..."). Whether the records hang together
// is the store's check (repository::snapshotProblem).
Result<repository::Snapshot> readFullExport(std::string_view text, int knownVersion);

}  // namespace brindlow::exportdoc
