// settings_manager_bench.cpp - the settings manager's two costs that matter:
//   get_cached_settings_50_fields  a GetSettings served from the cache, against a plain copy of
//                                  the same 50-field structure;
//   flush_1000_dirty_items         a flush of 1,000 changed services' settings to a SQLite file
//                                  of key_value_storage.dll, against the same record updates
//                                  (the same bytes) in SQLite alone, one transaction each.

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/bench_files.h"
#include "bench/settings50.h"
#include "bench/settings_bench_host.h"
#include "kvs/ikey_value_storage_factory.h"

namespace {

using bench::Host;
using bench::OpenFile;
using bench::Settings50;
using Holder = oru::anydescrptr_holder_t<>;

// Times reading cached settings and flushing changed ones, each beside a baseline that does the
// comparable work without the manager. All four functions draw their objects from Sample, so both
// sides handle the same field values. The flush pair prepares a new generation of 1,000 objects
// with the clock stopped and times only the writing. The baseline takes its bytes from
// Host::Record and sends them to SQLite directly. This count is the number of services per flush
// on both sides.
constexpr int kItems = 1000;

using bench::Folder;

// The two overrides come after Fill, which would otherwise put 1000 and 1001 back. The generation
// makes an item differ from its previous round, and the item number makes it differ from its
// neighbours: Sample(2, 7) has u00 = 2, u01 = 7 and u02 = 1002.
Settings50 Sample(uint32_t generation, int item) {
  Settings50 settings;
  bench::Fill(settings);
  settings.u00 = generation;
  settings.u01 = static_cast<uint32_t>(item);
  return settings;
}

// Widens character by character, which is correct because the name holds only ASCII letters and
// digits.
std::u16string ServiceName(int item) {
  const std::string name = "service" + std::to_string(item);
  return std::u16string(name.begin(), name.end());
}

// The settings are stored once before the loop, and the loop only reads them back into the same
// holder. Locals are destroyed in reverse order, so the manager and the database go before the
// folder with their file and before the host whose services they use.
void GetCached_Ours(benchmark::State& state) {
  Host host;
  Folder folder;
  auto database = OpenFile(folder.File("get.kvdb"));
  auto manager = host.CreateManager(database.get());
  Settings50 settings = Sample(1, 0);
  const oru::types::wstring_t name(u"Scanner");
  if (manager->SetSettings(name, Holder(&settings, oru::DescriptorOf<Settings50>())) != 0) {
    state.SkipWithError("SetSettings");
  }
  Holder out;
  for (auto _ : state) {
    if (manager->GetSettings(name, &out) != 0) state.SkipWithError("GetSettings");
    benchmark::DoNotOptimize(out.object());
  }
}

void GetCached_Base(benchmark::State& state) {
  const Settings50 settings = Sample(1, 0);
  for (auto _ : state) {
    // A heap object per pass, so the allocation, the copying of ten strings and the release are
    // all in the measured time. Showing the pointer to DoNotOptimize keeps the compiler from
    // dropping the pair of new and delete.
    auto* copy = new Settings50(settings);
    benchmark::DoNotOptimize(copy);
    delete copy;
  }
}

// Names are made once up front, so building them is not timed. Each round changes every item while
// the clock is stopped, then times one FlushStorage call.
void Flush1000_Ours(benchmark::State& state) {
  Host host;
  Folder folder;
  auto database = OpenFile(folder.File("ours.kvdb"));
  auto manager = host.CreateManager(database.get());
  std::vector<oru::types::wstring_t> names;
  for (int i = 0; i < kItems; ++i) names.emplace_back(ServiceName(i).c_str());
  uint32_t generation = 0;
  for (auto _ : state) {
    state.PauseTiming();
    ++generation;
    for (int i = 0; i < kItems; ++i) {
      // This object dies at the end of each pass, before the flush, so the manager cannot rely on
      // its address after SetSettings returns.
      Settings50 settings = Sample(generation, i);
      if (manager->SetSettings(names[i], Holder(&settings, oru::DescriptorOf<Settings50>())) != 0) {
        state.SkipWithError("SetSettings");
      }
    }
    state.ResumeTiming();
    manager->FlushStorage();
  }
  // Errors of a flush are looked for in the host's trace records, once for all rounds and outside
  // the timing.
  if (!host.tracer.Texts(oru::kTraceError).empty()) state.SkipWithError("the flush failed");
  manager.reset();
  // Counts 1,000 items per round, so the reported rate is in items, not in flushes.
  state.SetItemsProcessed(state.iterations() * kItems);
}

// Exec, prepare and bind calls report success as SQLITE_OK, while a step that runs an INSERT or
// UPDATE to its end reports SQLITE_DONE, so both pass.
void Check(int rc, benchmark::State& state, const char* what) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE) state.SkipWithError(what);
}

void Flush1000_Base(benchmark::State& state) {
  Host host;
  Folder folder;
  const std::string file = folder.File("base.db");
  sqlite3* db = nullptr;
  Check(sqlite3_open_v2(file.c_str(), &db,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr),
        state, "open");
  // With FULL and a rollback journal, a commit waits for the data to be synced to disk, and that
  // wait is part of the timed round. UNIQUE gives the name column an index, which the updates use
  // to find their row.
  Check(sqlite3_exec(db,
                     "PRAGMA synchronous=FULL; PRAGMA journal_mode=DELETE; CREATE TABLE records "
                     "(handle INTEGER PRIMARY KEY AUTOINCREMENT, name BLOB NOT NULL UNIQUE, data "
                     "BLOB NOT NULL)",
                     nullptr, nullptr, nullptr),
        state, "create");
  std::vector<std::string> keys;
  for (int i = 0; i < kItems; ++i) {
    keys.push_back("service" + std::to_string(i) + "/settings");
    // Generation 0 is used only for these first rows; the timed rounds start at 1, so even the
    // first one changes every record.
    const std::string data = host.Record(Sample(0, i));
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO records (name, data) VALUES (?1, ?2)", -1, &insert,
                       nullptr);
    // SQLITE_STATIC means SQLite keeps the pointer and makes no copy. Key and data stay put until
    // the statement is finalized; only the next pass can make the vector move its strings.
    sqlite3_bind_blob(insert, 1, keys.back().data(), static_cast<int>(keys.back().size()),
                      SQLITE_STATIC);
    sqlite3_bind_blob(insert, 2, data.data(), static_cast<int>(data.size()), SQLITE_STATIC);
    Check(sqlite3_step(insert), state, "insert");
    sqlite3_finalize(insert);
  }
  sqlite3_stmt* update = nullptr;
  Check(
      sqlite3_prepare_v2(db, "UPDATE records SET data = ?2 WHERE name = ?1", -1, &update, nullptr),
      state, "prepare");
  uint32_t generation = 0;
  std::vector<std::string> records(kItems);
  for (auto _ : state) {
    state.PauseTiming();
    ++generation;
    // Serialized with the clock stopped, so the timed part holds SQLite work alone.
    for (int i = 0; i < kItems; ++i) records[i] = host.Record(Sample(generation, i));
    state.ResumeTiming();
    // Takes the write lock at once, and the 1,000 updates then share one commit.
    Check(sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), state, "begin");
    for (int i = 0; i < kItems; ++i) {
      sqlite3_bind_blob(update, 1, keys[i].data(), static_cast<int>(keys[i].size()), SQLITE_STATIC);
      sqlite3_bind_blob(update, 2, records[i].data(), static_cast<int>(records[i].size()),
                        SQLITE_STATIC);
      Check(sqlite3_step(update), state, "update");
      // A statement that has been stepped must be reset before new values can be bound to it.
      sqlite3_reset(update);
    }
    Check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), state, "commit");
  }
  // Finalized first, because sqlite3_close refuses to close a connection that still has
  // statements.
  sqlite3_finalize(update);
  sqlite3_close(db);
  state.SetItemsProcessed(state.iterations() * kItems);
}

}  // namespace

BENCHMARK(GetCached_Ours)->Name("get_cached_settings_50_fields/ours");
BENCHMARK(GetCached_Base)->Name("get_cached_settings_50_fields/base");
BENCHMARK(Flush1000_Ours)->Name("flush_1000_dirty_items/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(Flush1000_Base)->Name("flush_1000_dirty_items/base")->Unit(benchmark::kMillisecond);
