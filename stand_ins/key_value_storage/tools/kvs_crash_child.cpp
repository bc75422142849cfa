// kvs_crash_child.cpp - the child process of the key-value storage crash-safety test.
//
//   kvs_crash_child write MODULE FILE FIRST KILL_AT   commits until it kills itself
//   kvs_crash_child check FILE                        prints the result of PRAGMA integrity_check
//
// write loads the module like any host, opens FILE read-write and commits the work of
// crash_records.h from record FIRST on, until it kills itself with SIGKILL just before its
// KILL_AT-th change of a file (a write, truncation, sync or deletion, counted by a shim over
// SQLite's file layer), so that the kill lands anywhere inside a commit. It prints, unbuffered,
// "ready" once the file is open, "committed L H..." after every commit that returned success (L:
// its highest record, H: the handles of its inserts), "rolledback H" for an insert rolled back on
// purpose and "reopened" after it then released the database and opened it again.

#include <signal.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include "kvs/ikey_value_storage_factory.h"
#include "oru/istorage_transaction.h"
#include "oru/objptr.h"
#include "stand_ins/host/loaded_module.h"
#include "stand_ins/key_value_storage/tools/crash_records.h"

namespace {

void Say(const std::string& line) {
  const std::string text = line + "\n";
  // Unbuffered: the parent must see the line before a kill can come.
  (void)!::write(STDOUT_FILENO, text.data(), text.size());
}

// The shim: every call that changes a file counts down to the kill.
namespace kill_shim {

sqlite3_vfs* base = nullptr;
sqlite3_vfs vfs;
long changes_left = 0;

void Count() {
  if (--changes_left == 0) ::kill(::getpid(), SIGKILL);
}

struct File {
  sqlite3_file header;
  sqlite3_file* real;  // the base layer's file, right behind this struct
};

sqlite3_file* Real(sqlite3_file* file) {
  return reinterpret_cast<File*>(file)->real;
}

int Close(sqlite3_file* f) {
  return Real(f)->pMethods->xClose(Real(f));
}
int Read(sqlite3_file* f, void* data, int size, sqlite3_int64 offset) {
  return Real(f)->pMethods->xRead(Real(f), data, size, offset);
}
int Write(sqlite3_file* f, const void* data, int size, sqlite3_int64 offset) {
  Count();
  return Real(f)->pMethods->xWrite(Real(f), data, size, offset);
}
int Truncate(sqlite3_file* f, sqlite3_int64 size) {
  Count();
  return Real(f)->pMethods->xTruncate(Real(f), size);
}
int Sync(sqlite3_file* f, int flags) {
  Count();
  return Real(f)->pMethods->xSync(Real(f), flags);
}
int FileSize(sqlite3_file* f, sqlite3_int64* size) {
  return Real(f)->pMethods->xFileSize(Real(f), size);
}
int Lock(sqlite3_file* f, int level) {
  return Real(f)->pMethods->xLock(Real(f), level);
}
int Unlock(sqlite3_file* f, int level) {
  return Real(f)->pMethods->xUnlock(Real(f), level);
}
int CheckReservedLock(sqlite3_file* f, int* out) {
  return Real(f)->pMethods->xCheckReservedLock(Real(f), out);
}
int FileControl(sqlite3_file* f, int op, void* arg) {
  return Real(f)->pMethods->xFileControl(Real(f), op, arg);
}
int SectorSize(sqlite3_file* f) {
  return Real(f)->pMethods->xSectorSize(Real(f));
}
int DeviceCharacteristics(sqlite3_file* f) {
  return Real(f)->pMethods->xDeviceCharacteristics(Real(f));
}

// Version 1: no shared memory and no memory mapping, which a rollback journal does not use.
const sqlite3_io_methods kMethods = {1,
                                     Close,
                                     Read,
                                     Write,
                                     Truncate,
                                     Sync,
                                     FileSize,
                                     Lock,
                                     Unlock,
                                     CheckReservedLock,
                                     FileControl,
                                     SectorSize,
                                     DeviceCharacteristics,
                                     nullptr,
                                     nullptr,
                                     nullptr,
                                     nullptr,
                                     nullptr,
                                     nullptr};

int Open(sqlite3_vfs*, const char* name, sqlite3_file* file, int flags, int* out_flags) {
  auto* shim = reinterpret_cast<File*>(file);
  shim->real = reinterpret_cast<sqlite3_file*>(shim + 1);
  const int rc = base->xOpen(base, name, shim->real, flags, out_flags);
  // Without methods the base layer failed and SQLite will not close the file.
  file->pMethods = shim->real->pMethods ? &kMethods : nullptr;
  return rc;
}

int Delete(sqlite3_vfs*, const char* name, int sync_dir) {
  Count();
  return base->xDelete(base, name, sync_dir);
}

void Install(long kill_at) {
  base = sqlite3_vfs_find(nullptr);
  vfs = *base;
  vfs.zName = "kill_shim";
  vfs.szOsFile = static_cast<int>(sizeof(File)) + base->szOsFile;
  vfs.xOpen = Open;
  vfs.xDelete = Delete;
  changes_left = kill_at;
  sqlite3_vfs_register(&vfs, 1);
}

}  // namespace kill_shim

class Session {
 public:
  explicit Session(kvs::IKeyValueStorageFactory* factory, const char* file)
      : factory_(factory), path_(file, file + std::strlen(file)) {}

  bool Open() {
    transaction_.reset();
    database_.reset();
    return factory_->OpenPrimary(oru::types::wstring_t(path_.c_str()), database_.put()) == 0 &&
           database_->QueryInterface(oru::IStorageTransaction::kIid, transaction_.put_void()) == 0;
  }
  kvs::KeyValueDatabase* db() const { return database_.get(); }
  oru::IStorageTransaction* transaction() const { return transaction_.get(); }

 private:
  kvs::IKeyValueStorageFactory* factory_;
  std::u16string path_;
  oru::objptr_t<kvs::KeyValueDatabase> database_;
  oru::objptr_t<oru::IStorageTransaction> transaction_;
};

// The record numbers in the file.
bool LiveRecords(kvs::KeyValueDatabase* db, std::set<unsigned long>* live) {
  oru::objptr_t<kvs::KeyValueEnumerator> names;
  if (db->CreateEnumerator(names.put()) != 0) return false;
  kvs::byte_vector_t key;
  while (names->Next() == 0) {
    if (names->GetKey(&key) != 0) return false;
    const std::string name(key.begin(), key.end());
    if (name.rfind("record/", 0) == 0) live->insert(std::stoul(name.substr(7)));
  }
  return true;
}

// One commit from record n on; the line that acknowledges it is said only once it is durable.
bool CommitFrom(Session& session, unsigned long n, std::set<unsigned long>* live) {
  using namespace crash_records;
  const Commit commit = CommitAt(n);
  kvs::KeyValueDatabase* db = session.db();
  oru::IStorageTransaction* transaction = session.transaction();
  const unsigned long last = n + commit.count - 1;
  std::string handles;
  if (commit.transaction && transaction->Begin() != 0) return false;
  for (unsigned long i = n; i <= last; ++i) {
    kvs::record_handle_t handle = 0;
    if (!InsertText(db, RecordName(i), RecordData(i), &handle)) return false;
    handles += " " + std::to_string(handle);
  }
  std::vector<unsigned long> removed;
  if (commit.transaction) {
    removed = RemovalsFor(*live, commit.count);
    for (unsigned long old : removed) {
      if (!RemoveText(db, RecordName(old))) return false;
    }
    if (!UpdateLast(db, last) || transaction->Commit() != 0) return false;
  }
  Say("committed " + std::to_string(last) + handles);
  for (unsigned long old : removed) live->erase(old);
  for (unsigned long i = n; i <= last; ++i) live->insert(i);
  if (commit.rollback_and_reopen) {
    kvs::record_handle_t handle = 0;
    if (transaction->Begin() != 0 ||
        !InsertText(db, "rolledback/" + std::to_string(n), "x", &handle) ||
        transaction->Rollback() != 0) {
      return false;
    }
    Say("rolledback " + std::to_string(handle));
    if (!session.Open()) return false;
    Say("reopened");
  }
  return true;
}

int Run(const char* module_path, const char* file, unsigned long first, long kill_at) {
  if (kill_at > 0) kill_shim::Install(kill_at);
  const stand_in::host::LoadedModule module(module_path);
  if (!module.ok()) {
    Say("error load " + module.error());
    return 2;
  }
  oru::objptr_t<kvs::IKeyValueStorageFactory> factory;
  if (module.CreateInstance(nullptr, kvs::kKeyValueStorageFactoryClassId,
                            kvs::IKeyValueStorageFactory::kIid, factory.put_void()) != 0) {
    Say("error factory");
    return 2;
  }
  Session session(factory.get(), file);
  std::set<unsigned long> live;
  if (!session.Open() || !LiveRecords(session.db(), &live)) {
    Say("error open");
    return 2;
  }
  Say("ready");
  for (unsigned long n = first;; n += crash_records::CommitAt(n).count) {
    if (!CommitFrom(session, n, &live)) {
      Say("error commit " + std::to_string(n));
      return 3;
    }
  }
}

int Check(const char* file) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(file, &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    Say(std::string("error open ") + sqlite3_errmsg(db));
    sqlite3_close(db);
    return 2;
  }
  std::string result;
  char* message = nullptr;
  const int rc = sqlite3_exec(
      db, "PRAGMA integrity_check",
      [](void* target, int, char** values, char**) {
        auto* text = static_cast<std::string*>(target);
        if (!text->empty()) text->append("; ");
        text->append(values[0] ? values[0] : "null");
        return 0;
      },
      &result, &message);
  if (rc != SQLITE_OK) result = std::string("error ") + (message ? message : "");
  sqlite3_free(message);
  sqlite3_close(db);
  Say(result);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "write" && argc == 6) {
    return Run(argv[2], argv[3], std::strtoul(argv[4], nullptr, 10),
               std::strtol(argv[5], nullptr, 10));
  }
  if (mode == "check" && argc == 3) return Check(argv[2]);
  std::fprintf(stderr, "usage: kvs_crash_child write MODULE FILE FIRST KILL_AT | check FILE\n");
  return 1;
}
