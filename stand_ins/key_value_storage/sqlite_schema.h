// sqlite_schema.h - what a .kvdb file holds: our records table, nothing at all, or another
// program's schema.
//
// A key-value file holds exactly the records table (as kCreateRecordsTable makes it), the index
// of its unique names and the sequence table of its row ids. A file with no schema at all (new,
// or empty) is ours to fill; anything else belongs to another program and must not be touched,
// nor read as records: a view or a trigger named like ours would run another program's SQL.
// Stateless; the caller owns the connection.

#pragma once

struct sqlite3;

namespace stand_in::key_value_storage {

inline constexpr const char* kCreateRecordsTable =
    "CREATE TABLE records (handle INTEGER PRIMARY KEY AUTOINCREMENT, name BLOB NOT NULL UNIQUE, "
    "data BLOB NOT NULL)";

enum class SchemaKind { kEmpty, kRecords, kForeign };

// Reads the schema (the first read of a connection, which also rolls back a hot journal when it
// may). Returns the SQLite result code; *kind is set on SQLITE_OK.
int InspectSchema(sqlite3* db, SchemaKind* kind);

}  // namespace stand_in::key_value_storage
