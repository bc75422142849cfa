// kvdb_commit_bench.cpp - committing 10,000 small records in one transaction through the
// key-value storage module, against the same inserts in SQLite alone (same table, same
// durability settings, one prepared statement).

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/bench_files.h"
#include "kvs/ikey_value_storage_factory.h"
#include "oru/istorage_transaction.h"
#include "oru/objptr.h"

namespace {

// Times one transaction of 10,000 inserts on each side, from begin to commit. Every iteration
// starts by deleting the database file and opening a new one with the clock paused, and closes it
// again with the clock paused. The file of the last iteration therefore stays on disk, closed, and
// the matching HoldsEveryRecord reopens it after the loop and compares its content with Records(),
// the same list that both sides insert.
constexpr int kRecords = 10000;

struct Record {
  std::string name;
  std::string data;
};

// Built once and kept until exit without changes, so pointers into its strings stay valid for
// ranges and bound parameters.
const std::vector<Record>& Records() {
  static const std::vector<Record> records = [] {
    std::vector<Record> made;
    for (int i = 0; i < kRecords; ++i) {
      // Record 27 is "service/27/item" with 48 times 'b', since 27 % 26 is 1. The data repeats
      // after 26 records, but the names are all different, as the UNIQUE column requires.
      made.push_back({"service/" + std::to_string(i) + "/item", std::string(48, 'a' + i % 26)});
    }
    return made;
  }();
  return records;
}

// Borrows the text without copying; the end is one past the last byte. The string has to outlive
// the range.
kvs::ByteRange Range(const std::string& text) {
  const auto* first = reinterpret_cast<const uint8_t*>(text.data());
  return {first, first + text.size()};
}

using bench::Folder;

// The file of the last iteration holds every record, checked once after the timing, so that a
// faster wrong answer cannot pass.
bool HoldsEveryRecord(kvs::IKeyValueStorageFactory* factory, const oru::types::wstring_t& path) {
  oru::objptr_t<kvs::KeyValueDatabase> db;
  // The writing database has been released by now, so this is a second opening of the finished
  // file.
  if (factory->OpenSecondary(path, db.put()) != 0) return false;
  for (const auto& record : Records()) {
    const kvs::ByteRange name = Range(record.name);
    kvs::byte_vector_t data;
    if (db->Get(&name, &data, nullptr) != 0) return false;
    if (std::string(data.begin(), data.end()) != record.data) return false;
  }
  return true;
}

bool HoldsEveryRecord(const std::string& file) {
  sqlite3* db = nullptr;
  // Read-only, so a missing file is an error and not a new empty database. Once right is false the
  // later steps are skipped, but the cleanup at the end still runs; SQLite accepts null for both
  // of its calls.
  bool right = sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK;
  sqlite3_stmt* read = nullptr;
  // The handles grow with each insert, so this order is the insertion order and row n can be
  // compared with record n.
  right = right && sqlite3_prepare_v2(db, "SELECT name, data FROM records ORDER BY handle", -1,
                                      &read, nullptr) == SQLITE_OK;
  for (const auto& record : Records()) {
    if (!right || sqlite3_step(read) != SQLITE_ROW) {
      right = false;
      break;
    }
    // SQLite's pointer is valid only until the next step, so the bytes are copied.
    const auto column = [read](int i) {
      return std::string(static_cast<const char*>(sqlite3_column_blob(read, i)),
                         static_cast<size_t>(sqlite3_column_bytes(read, i)));
    };
    right = column(0) == record.name && column(1) == record.data;
  }
  // One more step has to find the end, so a surplus row fails the check too.
  right = right && sqlite3_step(read) == SQLITE_DONE;
  sqlite3_finalize(read);
  sqlite3_close(db);
  return right;
}

void Commit10k_Ours(benchmark::State& state) {
  Folder folder;
  auto factory = bench::LoadKeyValueStorageFactory();
  const std::string file = folder.File("ours.kvdb");
  const oru::types::wstring_t path = bench::WidePath(file);
  for (auto _ : state) {
    state.PauseTiming();
    // Removing a file that does not exist is no error, which covers the first iteration. A file
    // left from the one before would make the names duplicates.
    std::filesystem::remove(file);
    oru::objptr_t<kvs::KeyValueDatabase> db;
    if (factory->OpenPrimary(path, db.put()) != 0) state.SkipWithError("OpenPrimary");
    // Begin and Commit belong to another interface of the same database object that takes the
    // inserts.
    oru::objptr_t<oru::IStorageTransaction> transaction;
    (void)db->QueryInterface(oru::IStorageTransaction::kIid, transaction.put_void());
    state.ResumeTiming();

    if (transaction->Begin() != 0) state.SkipWithError("Begin");
    for (const auto& record : Records()) {
      const kvs::ByteRange name = Range(record.name), data = Range(record.data);
      kvs::record_handle_t handle = 0;
      if (db->Insert(&name, &data, &handle) != 0) state.SkipWithError("Insert");
    }
    if (transaction->Commit() != 0) state.SkipWithError("Commit");

    state.PauseTiming();
    // Both references are dropped with the clock stopped, so closing is not timed and the file is
    // free to be deleted in the next round.
    transaction.reset();
    db.reset();
    state.ResumeTiming();
  }
  if (!state.error_occurred() && !HoldsEveryRecord(factory.get(), path)) {
    state.SkipWithError("records are missing");
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
}

// A finished insert returns SQLITE_DONE from its step, the other calls SQLITE_OK; both count as
// success.
void Check(int rc, benchmark::State& state, const char* what) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE) state.SkipWithError(what);
}

void Commit10k_Base(benchmark::State& state) {
  Folder folder;
  const std::string file = folder.File("base.db");
  for (auto _ : state) {
    state.PauseTiming();
    std::filesystem::remove(file);
    sqlite3* db = nullptr;
    Check(
        sqlite3_open_v2(file.c_str(), &db,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr),
        state, "open");
    // Has to come before BEGIN, as SQLite does not change the journal mode inside a transaction.
    Check(sqlite3_exec(db, "PRAGMA synchronous=FULL; PRAGMA journal_mode=DELETE;", nullptr, nullptr,
                       nullptr),
          state, "pragma");
    Check(sqlite3_exec(db,
                       "CREATE TABLE records (handle INTEGER PRIMARY KEY AUTOINCREMENT, "
                       "name BLOB NOT NULL UNIQUE, data BLOB NOT NULL)",
                       nullptr, nullptr, nullptr),
          state, "create");
    sqlite3_stmt* insert = nullptr;
    Check(sqlite3_prepare_v2(db, "INSERT INTO records (name, data) VALUES (?1, ?2)", -1, &insert,
                             nullptr),
          state, "prepare");
    state.ResumeTiming();

    // Takes the write lock at once. Without an open transaction, each insert would be committed on
    // its own.
    Check(sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), state, "begin");
    for (const auto& record : Records()) {
      // SQLITE_STATIC makes SQLite use the bytes where they are, without a copy.
      sqlite3_bind_blob(insert, 1, record.name.data(), static_cast<int>(record.name.size()),
                        SQLITE_STATIC);
      sqlite3_bind_blob(insert, 2, record.data.data(), static_cast<int>(record.data.size()),
                        SQLITE_STATIC);
      Check(sqlite3_step(insert), state, "insert");
      // A statement that has been stepped must be reset before it takes new values.
      sqlite3_reset(insert);
    }
    Check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), state, "commit");

    state.PauseTiming();
    // The statement goes first: sqlite3_close refuses to close a connection that still has one.
    sqlite3_finalize(insert);
    sqlite3_close(db);
    state.ResumeTiming();
  }
  if (!state.error_occurred() && !HoldsEveryRecord(file)) {
    state.SkipWithError("records are missing");
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
}

}  // namespace

BENCHMARK(Commit10k_Ours)->Name("commit_10000_records/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(Commit10k_Base)->Name("commit_10000_records/base")->Unit(benchmark::kMillisecond);
