// sqlite_record_store.h - the record store of a .kvdb file: one SQLite database, one table.
//
// Every commit is durable: a rollback journal with synchronous=FULL, so that a record whose
// commit returned success survives a crash of the process or the machine. Handles are the
// records' row ids; a handle is never given twice while the process lives (also across rolled
// back inserts, see primary_files.h), and the table keeps the largest ever committed so that a
// file reopened after a crash goes on above it. A read-write store holds a PrimaryClaim on its
// file for its whole life. Statements take only bound parameters.
//
// Files that are not ours are refused with kResultInvalidSignature and left as they are: no
// SQLite database, a file too short to hold one, or another program's schema (sqlite_schema.h).
// A read-only open of a file whose writer crashed in mid-commit answers kResultNotReady: the hot
// journal can only be rolled back by a read-write open.
// Thread safety: none of its own (see record_store.h).

#pragma once

#include <memory>
#include <string>

#include "stand_ins/key_value_storage/primary_files.h"
#include "stand_ins/key_value_storage/record_store.h"

struct sqlite3;
struct sqlite3_stmt;

namespace stand_in::key_value_storage {

class SqliteStatement;

class SqliteRecordStore final : public RecordStore {
 public:
  // Opens the file at a native path: read-write, created when missing and refused with
  // kResultSharingViolation while this process holds it read-write already; or read-only, when
  // it exists. *error receives the engine's text, or why the file was refused, on failure.
  [[nodiscard]] static oru::ResultCode Open(const std::string& native_path, bool read_only,
                                            std::unique_ptr<SqliteRecordStore>* out,
                                            std::string* error);
  ~SqliteRecordStore() override;

  oru::ResultCode Insert(ByteView name, ByteView data, RecordHandle* handle) override;
  oru::ResultCode Update(ByteView name, ByteView data) override;
  oru::ResultCode Put(RecordHandle handle, ByteView data) override;
  oru::ResultCode Get(ByteView name, ByteSink& data, RecordHandle* handle) override;
  oru::ResultCode Remove(ByteView name) override;
  oru::ResultCode ListNames(std::vector<Bytes>* names) override;
  oru::ResultCode Begin() override;
  oru::ResultCode Commit() override;
  oru::ResultCode Rollback() override;
  bool InTransaction() const override;

  // The engine's text for the last failure.
  std::string LastError() const;

 private:
  SqliteRecordStore();
  // Opens and prepares the file, without the claim of a read-write open.
  [[nodiscard]] static oru::ResultCode OpenFile(const std::string& native_path, bool read_only,
                                                std::unique_ptr<SqliteRecordStore>* out,
                                                std::string* error);
  oru::ResultCode Prepare();
  oru::ResultCode Execute(const char* sql);
  oru::ResultCode Fail(int rc);
  // Steps a bound write (rc: the result of binding) that must change one row.
  oru::ResultCode StepChangingOne(SqliteStatement& statement, int rc);

  PrimaryClaim claim_;  // given back after the database is closed
  sqlite3* db_ = nullptr;
  bool has_table_ = false;  // a read-only file may not hold the table yet
  RecordHandle next_handle_ = 1;
  std::unique_ptr<SqliteStatement> insert_, update_, put_, get_, remove_, names_;
};

}  // namespace stand_in::key_value_storage
