// sqlite_schema.cpp - the schema test of a .kvdb file.

#include "stand_ins/key_value_storage/sqlite_schema.h"

#include <sqlite3.h>

#include <cstring>

namespace stand_in::key_value_storage {
namespace {

// Sorts a database into empty, ours or foreign: each row of sqlite_master raises a flag, and the
// flags together give the kind once the scan has ended. Text columns may be null, as sql is for an
// automatic index, so the comparison takes null as no match.
bool Is(const unsigned char* text, const char* expected) {
  return text && std::strcmp(reinterpret_cast<const char*>(text), expected) == 0;
}

}  // namespace

int InspectSchema(sqlite3* db, SchemaKind* kind) {
  sqlite3_stmt* statement = nullptr;
  int rc = sqlite3_prepare_v2(db, "SELECT type, name, tbl_name, sql FROM sqlite_master", -1,
                              &statement, nullptr);
  if (rc != SQLITE_OK) return rc;
  bool table = false, index = false, foreign = false, any = false;
  while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
    any = true;
    const unsigned char* type = sqlite3_column_text(statement, 0);
    const unsigned char* name = sqlite3_column_text(statement, 1);
    const unsigned char* owner = sqlite3_column_text(statement, 2);
    const unsigned char* sql = sqlite3_column_text(statement, 3);
    // The stored SQL must equal kCreateRecordsTable to the byte, so even a changed space in that
    // constant would turn existing files foreign.
    if (Is(type, "table") && Is(name, "records") && Is(sql, kCreateRecordsTable)) {
      table = true;
    } else if (Is(type, "index") && Is(name, "sqlite_autoindex_records_1") &&
               Is(owner, "records") && !sql) {
      index = true;
    } else if (Is(type, "table") && Is(name, "sqlite_sequence")) {
      // The row-id sequence that AUTOINCREMENT keeps.
    } else {
      foreign = true;
    }
  }
  sqlite3_finalize(statement);
  // A scan that fails midway leaves *kind untouched; OpenFile picks out a hot journal by this
  // code.
  if (rc != SQLITE_DONE) return rc;
  *kind = !any ? SchemaKind::kEmpty
               : (table && index && !foreign ? SchemaKind::kRecords : SchemaKind::kForeign);
  return SQLITE_OK;
}

}  // namespace stand_in::key_value_storage
