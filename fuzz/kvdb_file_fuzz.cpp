// kvdb_file_fuzz.cpp - damaged key-value files (cut, flipped pages, foreign schemas, journals)
// given to both opens of the SQLite key-value storage.
//
// The input is the bytes of a file, optionally followed by kJournalMarker and the bytes of a
// journal beside it. OpenSecondary, then OpenPrimary, either refuse with a code of the set
// below or give a database whose every record reads. A primary database then takes a
// transaction of changes; on a file that passes SQLite's integrity check they must read back
// through a secondary open (a damaged one may answer wrongly, but must not crash). A file
// refused as not ours (0x8000005a) stays byte for byte as it was when no journal lay beside it
// (rolling a journal back is recovery, not a change). Any crash, sanitizer report or broken
// invariant aborts.

#include <sqlite3.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include "kvs/ikey_value_storage_factory.h"
#include "oru/istorage_transaction.h"
#include "oru/object.h"
#include "oru/objptr.h"
#include "oru/result.h"
#include "stand_ins/key_value_storage/sqlite_storage_factory.h"

namespace {

using oru::objptr_t;
using Database = objptr_t<kvs::KeyValueDatabase>;

constexpr std::string_view kJournalMarker("\0JOURNAL\0", 9);
constexpr int kMaxRecords = 500;

void Check(bool ok) {
  if (!ok) std::abort();
}

// What an open may answer for a damaged file; a header that names a newer file format makes
// SQLite take the file as read-only.
bool IsRefusal(oru::ResultCode code) {
  return code == oru::kResultInvalidSignature || code == oru::kResultMediaError ||
         code == oru::kResultAccessDenied || code == oru::kResultNotReady ||
         code == oru::kResultUnspecifiedError || code == oru::kResultOutOfMemory ||
         code == oru::kResultInvalidSize;
}

// What a call on an open database may answer when its pages are damaged.
bool IsAnswer(oru::ResultCode code) {
  return code == 0 || code == oru::kResultNotFound || code == oru::kResultFound ||
         code == oru::kResultInvalidState || IsRefusal(code);
}

kvs::ByteRange Range(std::string_view bytes) {
  const auto* first = reinterpret_cast<const uint8_t*>(bytes.data());
  return {first, first + bytes.size()};
}

// Memory where it is, for speed: the file's durability is not what is tried here.
const std::string& Folder() {
  static const std::string folder = [] {
    const std::string parent = ::access("/dev/shm", W_OK) == 0
                                   ? std::string("/dev/shm")
                                   : std::filesystem::temp_directory_path().string();
    std::string pattern = parent + "/kvdb-fuzz-XXXXXX";
    Check(::mkdtemp(pattern.data()) != nullptr);
    return pattern;
  }();
  static const bool removed_at_exit = [] {
    return std::atexit([] { std::filesystem::remove_all(Folder()); }) == 0;
  }();
  (void)removed_at_exit;
  return folder;
}

void WriteFile(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  Check(out.good());
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Whether SQLite finds the file whole, read-only so that nothing is changed.
bool Intact(const std::string& file) {
  sqlite3* db = nullptr;
  bool ok = false;
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW) {
      const unsigned char* text = sqlite3_column_text(statement, 0);
      ok = text && std::strcmp(reinterpret_cast<const char*>(text), "ok") == 0 &&
           sqlite3_step(statement) == SQLITE_DONE;
    }
    sqlite3_finalize(statement);
  }
  sqlite3_close(db);
  return ok;
}

// Every record: names through an enumerator, then each read by name. On a writable file that
// SQLite finds whole, the handle a read gives names its record.
void ReadAll(kvs::KeyValueDatabase* db, bool writable) {
  objptr_t<kvs::KeyValueEnumerator> names;
  const oru::ResultCode listed = db->CreateEnumerator(names.put());
  Check(IsAnswer(listed));
  if (listed != 0) return;
  kvs::byte_vector_t key, data;
  for (int i = 0; i < kMaxRecords && names->Next() == 0; ++i) {
    Check(names->GetKey(&key) == 0);
    const kvs::ByteRange name = Range({reinterpret_cast<const char*>(key.data()), key.size()});
    kvs::record_handle_t handle = 0;
    const oru::ResultCode read = db->Get(&name, &data, &handle);
    Check(IsAnswer(read));
    if (read != 0 || !writable) continue;
    const kvs::ByteRange same = Range({reinterpret_cast<const char*>(data.data()), data.size()});
    const oru::ResultCode put = db->Put(&handle, &same);
    Check(IsAnswer(put));
    Check(put != oru::kResultNotFound);
  }
}

// A transaction of changes; when it commits, a secondary open must read them back.
void Change(kvs::IKeyValueStorageFactory* factory, const oru::types::wstring_t& path,
            kvs::KeyValueDatabase* db, bool intact) {
  objptr_t<oru::IStorageTransaction> transaction;
  Check(db->QueryInterface(oru::IStorageTransaction::kIid, transaction.put_void()) == 0);
  Check(IsAnswer(transaction->Begin()));
  const std::string name = "fuzz/probe", data = "written by the fuzzer";
  const kvs::ByteRange key = Range(name), value = Range(data);
  kvs::record_handle_t handle = 0;
  oru::ResultCode changed = db->Insert(&key, &value, &handle);
  Check(IsAnswer(changed));
  if (changed == oru::kResultFound) changed = db->Update(&key, &value);
  Check(IsAnswer(changed));
  const oru::ResultCode committed = transaction->Commit();
  Check(IsAnswer(committed));
  if (changed != 0 || committed != 0) return;
  Database reader;
  const oru::ResultCode opened = factory->OpenSecondary(path, reader.put());
  Check(opened == 0 || IsRefusal(opened));
  Check(opened == 0 || !intact);
  if (opened != 0) return;
  kvs::byte_vector_t read;
  const oru::ResultCode got = reader->Get(&key, &read, &handle);
  Check(IsAnswer(got));
  if (intact) Check(got == 0 && std::string(read.begin(), read.end()) == data);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
  using stand_in::key_value_storage::SqliteStorageFactory;
  oru::Object<SqliteStorageFactory, oru::SimpleObjectFactory>* made = nullptr;
  Check(oru::SimpleObjectFactory::CreateObject<SqliteStorageFactory>(&made) == 0);
  const objptr_t<kvs::IKeyValueStorageFactory> factory =
      objptr_t<kvs::IKeyValueStorageFactory>::attach(made);

  const std::string_view bytes(reinterpret_cast<const char*>(input), size);
  const std::size_t marker = bytes.find(kJournalMarker);
  const std::string_view file_bytes = bytes.substr(0, marker);
  const std::string file = Folder() + "/f.kvdb", journal = file + "-journal";
  WriteFile(file, file_bytes);
  std::filesystem::remove(journal);
  if (marker != std::string_view::npos) {
    WriteFile(journal, bytes.substr(marker + kJournalMarker.size()));
  }
  const bool intact = Intact(file);
  const std::u16string wide(file.begin(), file.end());
  const oru::types::wstring_t path(wide.c_str());

  for (const bool primary : {false, true}) {
    Database db;
    const oru::ResultCode opened =
        primary ? factory->OpenPrimary(path, db.put()) : factory->OpenSecondary(path, db.put());
    Check(opened == 0 || IsRefusal(opened));
    Check((opened == 0) == static_cast<bool>(db));
    if (opened == oru::kResultInvalidSignature && marker == std::string_view::npos) {
      Check(ReadFile(file) == file_bytes);
    }
    if (!db) continue;
    ReadAll(db.get(), primary && intact);
    if (primary) Change(factory.get(), path, db.get(), intact);
  }
  return 0;
}
