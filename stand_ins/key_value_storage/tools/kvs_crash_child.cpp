// kvs_crash_child.cpp - the child process of the key-value storage crash-safety test.
//
//   kvs_crash_child write MODULE FILE FIRST   commits records FIRST, FIRST+1, ... until killed
//   kvs_crash_child check FILE                prints the result of PRAGMA integrity_check
//
// write loads the module like any host, opens FILE read-write and commits, in turns, a record
// on its own and a transaction of several records (crash_records::CommitAt); each transaction
// also updates the record "last" to its highest index. After every successful commit it prints
// "committed N" for the highest index that commit made durable, so that the parent knows which
// records must survive. Record N holds RecordData(N), which the parent checks byte for byte.

#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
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

int Write(const char* module_path, const char* file, unsigned long first) {
  stand_in::host::LoadedModule module(module_path);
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
  oru::objptr_t<kvs::KeyValueDatabase> database;
  std::u16string wide(file, file + std::char_traits<char>::length(file));
  if (factory->OpenPrimary(oru::types::wstring_t(wide.c_str()), database.put()) != 0) {
    Say("error open");
    return 2;
  }
  oru::objptr_t<oru::IStorageTransaction> transaction;
  if (database->QueryInterface(oru::IStorageTransaction::kIid, transaction.put_void()) != 0) {
    Say("error transaction");
    return 2;
  }
  Say("ready");
  for (unsigned long n = first;;) {
    const crash_records::Commit commit = crash_records::CommitAt(n);
    const unsigned long last = n + commit.count - 1;
    if (commit.transaction && transaction->Begin() != 0) return 3;
    for (unsigned long i = n; i <= last; ++i) {
      if (!crash_records::InsertText(database.get(), crash_records::RecordName(i),
                                     crash_records::RecordData(i))) {
        return 3;
      }
    }
    if (commit.transaction) {
      if (!crash_records::UpdateLast(database.get(), last)) return 3;
      if (transaction->Commit() != 0) return 3;
    }
    Say("committed " + std::to_string(last));
    n = last + 1;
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
  if (mode == "write" && argc == 5)
    return Write(argv[2], argv[3], std::strtoul(argv[4], nullptr, 10));
  if (mode == "check" && argc == 3) return Check(argv[2]);
  std::fprintf(stderr, "usage: kvs_crash_child write MODULE FILE FIRST | check FILE\n");
  return 1;
}
