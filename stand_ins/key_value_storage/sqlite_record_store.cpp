// sqlite_record_store.cpp - records in one SQLite table, with bound parameters only.

#include "stand_ins/key_value_storage/sqlite_record_store.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <limits>

#include "oru/result.h"
#include "platform/mutex.h"
#include "platform/win32_error.h"
#include "stand_ins/key_value_storage/sqlite_schema.h"

namespace stand_in::key_value_storage {

namespace {

constexpr int kBusyTimeoutMs = 5000;

// The smallest page of SQLite: a shorter file holds no database.
constexpr off_t kSmallestDatabase = 512;

oru::ResultCode ResultFromErrno(int error) {
  return oru::ResultFromWin32Error(platform::Win32ErrorFromErrno(error));
}

// A missing file is "file not found" when its folder exists, else "path not found", as on Windows.
oru::ResultCode ResultForMissing(const std::string& native_path) {
  const auto slash = native_path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : native_path.substr(0, slash + 1);
  struct stat st;
  return ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? oru::kResultFileNotFound
                                                                 : oru::kResultPathNotFound;
}

oru::ResultCode ResultFromSqlite(int rc) {
  switch (rc & 0xff) {
    case SQLITE_OK:
    case SQLITE_ROW:
    case SQLITE_DONE:
      return oru::kResultNoError;
    case SQLITE_NOMEM:
      return oru::kResultOutOfMemory;
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH:
      return oru::kResultAccessDenied;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return oru::kResultSharingViolation;
    case SQLITE_FULL:
      return oru::kResultOutOfSpace;
    case SQLITE_IOERR:
    case SQLITE_CORRUPT:
      return oru::kResultMediaError;
    case SQLITE_NOTADB:
      return oru::kResultInvalidSignature;
    case SQLITE_TOOBIG:
      return oru::kResultInvalidSize;
    case SQLITE_CONSTRAINT:
      return oru::kResultFound;
    default:
      return oru::kResultUnspecifiedError;
  }
}

// A zero-length blob must be bound from a non-null pointer, else SQLite stores NULL.
const void* BlobPointer(ByteView bytes) {
  static const uint8_t kEmpty = 0;
  return bytes.data() ? static_cast<const void*>(bytes.data()) : &kEmpty;
}

}  // namespace

// A prepared statement; every use of it ends in a reset that also clears its bindings.
class SqliteStatement {
 public:
  explicit SqliteStatement(sqlite3_stmt* statement) : statement_(statement) {}
  ~SqliteStatement() { sqlite3_finalize(statement_); }
  SqliteStatement(const SqliteStatement&) = delete;
  SqliteStatement& operator=(const SqliteStatement&) = delete;

  sqlite3_stmt* get() const { return statement_; }

 private:
  sqlite3_stmt* statement_;
};

namespace {

// One use of a statement: binds, steps and reads, and resets it however the caller leaves.
class StatementUse {
 public:
  explicit StatementUse(SqliteStatement& statement) : statement_(statement.get()) {}
  ~StatementUse() {
    sqlite3_reset(statement_);
    sqlite3_clear_bindings(statement_);
  }
  StatementUse(const StatementUse&) = delete;
  StatementUse& operator=(const StatementUse&) = delete;

  int Bind(int index, ByteView bytes) {
    return sqlite3_bind_blob64(statement_, index, BlobPointer(bytes), bytes.size(), SQLITE_STATIC);
  }
  int Bind(int index, RecordHandle handle) {
    return sqlite3_bind_int64(statement_, index, static_cast<sqlite3_int64>(handle));
  }
  int Step() { return sqlite3_step(statement_); }
  ByteView Blob(int column) {
    const auto* bytes = static_cast<const uint8_t*>(sqlite3_column_blob(statement_, column));
    const int size = sqlite3_column_bytes(statement_, column);
    return bytes ? ByteView(bytes, static_cast<size_t>(size)) : ByteView();
  }
  RecordHandle Handle(int column) {
    return static_cast<RecordHandle>(sqlite3_column_int64(statement_, column));
  }

 private:
  sqlite3_stmt* statement_;
};

}  // namespace

SqliteRecordStore::SqliteRecordStore() = default;

SqliteRecordStore::~SqliteRecordStore() {
  insert_.reset();
  update_.reset();
  put_.reset();
  get_.reset();
  remove_.reset();
  names_.reset();
  // An open transaction is rolled back by the close, as a crash would.
  sqlite3_close_v2(db_);
  claim_.reset(next_handle_);
}

oru::ResultCode SqliteRecordStore::Open(const std::string& native_path, bool read_only,
                                        std::unique_ptr<SqliteRecordStore>* out,
                                        std::string* error) {
  struct stat st;
  const bool exists = ::stat(native_path.c_str(), &st) == 0;
  if (exists && S_ISDIR(st.st_mode)) return oru::kResultAccessDenied;
  if (!exists && errno != ENOENT) return ResultFromErrno(errno);
  if (read_only && !exists) return ResultForMissing(native_path);
  if (read_only) return OpenFile(native_path, true, out, error);
  if (!exists) {
    // Made here rather than by SQLite, whose fallback to a read-only open hides why the create
    // failed: a folder that may not be written is "access denied", not a missing file.
    const int fd = ::open(native_path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0 && errno != EEXIST) {
      return errno == ENOENT ? ResultForMissing(native_path) : ResultFromErrno(errno);
    }
    if (fd >= 0) ::close(fd);
  }

  // The check for a second read-write open and the claim of the file happen under one lock.
  std::unique_ptr<SqliteRecordStore> store;  // closed after the lock is left
  const platform::MutexLock lock(PrimaryFiles::lock);
  if (PrimaryFiles::IsClaimedUnlocked(native_path)) return oru::kResultSharingViolation;
  oru::ResultCode code = OpenFile(native_path, false, &store, error);
  if (code != 0) return code;
  code = PrimaryFiles::ClaimUnlocked(native_path, &store->claim_);
  if (code != 0) {
    *error = store->LastError();
    return code;
  }
  // Above every handle that this process had from the file, also those a rollback took back.
  store->next_handle_ = std::max(store->next_handle_, store->claim_.next_handle());
  *out = std::move(store);
  return oru::kResultNoError;
}

oru::ResultCode SqliteRecordStore::OpenFile(const std::string& native_path, bool read_only,
                                            std::unique_ptr<SqliteRecordStore>* out,
                                            std::string* error) {
  std::unique_ptr<SqliteRecordStore> store(new SqliteRecordStore());
  auto failed = [&](oru::ResultCode code, const char* why = nullptr) {
    if (why) {
      *error = why;
    } else if (store->db_) {
      *error = store->LastError();
    }
    return code;
  };

  const int flags = SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_EXRESCODE |
                    (read_only ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  int rc = sqlite3_open_v2(native_path.c_str(), &store->db_, flags, nullptr);
  if (rc != SQLITE_OK) {
    if ((rc & 0xff) == SQLITE_CANTOPEN) {
      const int system_error = store->db_ ? sqlite3_system_errno(store->db_) : 0;
      if (system_error == ENOENT) return failed(ResultForMissing(native_path));
      if (system_error != 0) return failed(ResultFromErrno(system_error));
    }
    return failed(ResultFromSqlite(rc));
  }
  // SQLite falls back to reading a file that it may not write; a read-write open must not.
  if (!read_only && sqlite3_db_readonly(store->db_, "main") == 1) {
    return failed(oru::kResultAccessDenied);
  }
  // The schema of a file is not trusted to run SQL of its own in our statements.
  sqlite3_db_config(store->db_, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
  sqlite3_db_config(store->db_, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
  sqlite3_busy_timeout(store->db_, kBusyTimeoutMs);

  // The first statement reads the schema, and a read-write connection rolls back a hot journal.
  SchemaKind kind = SchemaKind::kEmpty;
  rc = InspectSchema(store->db_, &kind);
  if (rc == SQLITE_READONLY_ROLLBACK || rc == SQLITE_READONLY_RECOVERY) {
    return failed(oru::kResultNotReady,
                  "a writer crashed in mid-commit: the file needs recovery by a read-write open");
  }
  // No database is shorter than a page; SQLite would even take a single byte for an empty one.
  struct stat st;
  if (::stat(native_path.c_str(), &st) == 0 && st.st_size > 0 && st.st_size < kSmallestDatabase) {
    return failed(oru::kResultInvalidSignature, "the file is too short to hold a database");
  }
  if (rc != SQLITE_OK) return failed(store->Fail(rc));
  if (kind == SchemaKind::kForeign) {
    return failed(oru::kResultInvalidSignature,
                  "the file holds another program's tables, not key-value records");
  }
  oru::ResultCode code = store->Execute("PRAGMA synchronous=FULL");
  if (code != 0) return failed(code);
  store->has_table_ = kind == SchemaKind::kRecords;
  if (!read_only) {
    code = store->Execute("PRAGMA journal_mode=DELETE");
    if (code == 0 && !store->has_table_) code = store->Execute(kCreateRecordsTable);
    if (code != 0) return failed(code);
    store->has_table_ = true;
  }
  code = store->Prepare();
  if (code != 0) return failed(code);
  *out = std::move(store);
  return oru::kResultNoError;
}

oru::ResultCode SqliteRecordStore::Prepare() {
  // A file opened read-only may hold no table yet: it then holds no record.
  if (!has_table_) return oru::kResultNoError;
  struct {
    std::unique_ptr<SqliteStatement>* target;
    const char* sql;
  } const statements[] = {
      {&insert_, "INSERT INTO records (handle, name, data) VALUES (?1, ?2, ?3)"},
      {&update_, "UPDATE records SET data = ?2 WHERE name = ?1"},
      {&put_, "UPDATE records SET data = ?2 WHERE handle = ?1"},
      {&get_, "SELECT handle, data FROM records WHERE name = ?1"},
      {&remove_, "DELETE FROM records WHERE name = ?1"},
      {&names_, "SELECT name FROM records ORDER BY name"},
  };
  for (const auto& s : statements) {
    sqlite3_stmt* statement = nullptr;
    const int rc =
        sqlite3_prepare_v3(db_, s.sql, -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr);
    if (rc != SQLITE_OK) return Fail(rc);
    *s.target = std::make_unique<SqliteStatement>(statement);
  }

  sqlite3_stmt* last = nullptr;
  int rc = sqlite3_prepare_v2(db_,
                              "SELECT max(ifnull((SELECT seq FROM sqlite_sequence WHERE name = "
                              "'records'), 0), ifnull((SELECT max(handle) FROM records), 0))",
                              -1, &last, nullptr);
  if (rc != SQLITE_OK) return Fail(rc);
  SqliteStatement last_statement(last);
  StatementUse use(last_statement);
  rc = use.Step();
  if (rc != SQLITE_ROW) return Fail(rc);
  next_handle_ = use.Handle(0) + 1;
  return oru::kResultNoError;
}

oru::ResultCode SqliteRecordStore::Execute(const char* sql) {
  const int rc = sqlite3_exec(db_, sql, nullptr, nullptr, nullptr);
  return rc == SQLITE_OK ? oru::kResultNoError : Fail(rc);
}

oru::ResultCode SqliteRecordStore::Fail(int rc) {
  const oru::ResultCode code = ResultFromSqlite(rc);
  return code == 0 ? oru::kResultUnspecifiedError : code;
}

std::string SqliteRecordStore::LastError() const {
  return db_ ? sqlite3_errmsg(db_) : "out of memory";
}

oru::ResultCode SqliteRecordStore::Insert(ByteView name, ByteView data, RecordHandle* handle) {
  if (!has_table_) return oru::kResultAccessDenied;
  if (next_handle_ > static_cast<RecordHandle>(std::numeric_limits<sqlite3_int64>::max())) {
    return oru::kResultOutOfSpace;
  }
  StatementUse use(*insert_);
  int rc = use.Bind(1, next_handle_);
  if (rc == SQLITE_OK) rc = use.Bind(2, name);
  if (rc == SQLITE_OK) rc = use.Bind(3, data);
  if (rc == SQLITE_OK) rc = use.Step();
  if (rc != SQLITE_DONE) return Fail(rc);
  // Taken for good, even when a rollback undoes the insert: a handle is never given twice.
  *handle = next_handle_++;
  return oru::kResultNoError;
}

oru::ResultCode SqliteRecordStore::StepChangingOne(SqliteStatement& statement, int rc) {
  if (rc == SQLITE_OK) rc = sqlite3_step(statement.get());
  if (rc != SQLITE_DONE) return Fail(rc);
  return sqlite3_changes(db_) == 0 ? oru::kResultNotFound : oru::kResultNoError;
}

oru::ResultCode SqliteRecordStore::Update(ByteView name, ByteView data) {
  if (!has_table_) return oru::kResultNotFound;
  StatementUse use(*update_);
  int rc = use.Bind(1, name);
  if (rc == SQLITE_OK) rc = use.Bind(2, data);
  return StepChangingOne(*update_, rc);
}

oru::ResultCode SqliteRecordStore::Put(RecordHandle handle, ByteView data) {
  if (!has_table_) return oru::kResultNotFound;
  // A handle carries the bits of a row id; a file that another program wrote may hold zero or
  // negative ones, and a read hands those out too.
  StatementUse use(*put_);
  int rc = use.Bind(1, handle);
  if (rc == SQLITE_OK) rc = use.Bind(2, data);
  return StepChangingOne(*put_, rc);
}

oru::ResultCode SqliteRecordStore::Get(ByteView name, ByteSink& data, RecordHandle* handle) {
  if (!has_table_) return oru::kResultNotFound;
  StatementUse use(*get_);
  int rc = use.Bind(1, name);
  if (rc == SQLITE_OK) rc = use.Step();
  if (rc == SQLITE_DONE) return oru::kResultNotFound;
  if (rc != SQLITE_ROW) return Fail(rc);
  data.Assign(use.Blob(1));
  *handle = use.Handle(0);
  return oru::kResultNoError;
}

oru::ResultCode SqliteRecordStore::Remove(ByteView name) {
  if (!has_table_) return oru::kResultNotFound;
  StatementUse use(*remove_);
  return StepChangingOne(*remove_, use.Bind(1, name));
}

oru::ResultCode SqliteRecordStore::ListNames(std::vector<Bytes>* names) {
  names->clear();
  if (!has_table_) return oru::kResultNoError;
  StatementUse use(*names_);
  int rc;
  while ((rc = use.Step()) == SQLITE_ROW) {
    const ByteView name = use.Blob(0);
    names->emplace_back(name.begin(), name.end());
  }
  return rc == SQLITE_DONE ? oru::kResultNoError : Fail(rc);
}

oru::ResultCode SqliteRecordStore::Begin() {
  return Execute("BEGIN IMMEDIATE");
}

oru::ResultCode SqliteRecordStore::Commit() {
  return Execute("COMMIT");
}

oru::ResultCode SqliteRecordStore::Rollback() {
  return Execute("ROLLBACK");
}

bool SqliteRecordStore::InTransaction() const {
  return sqlite3_get_autocommit(db_) == 0;
}

}  // namespace stand_in::key_value_storage
