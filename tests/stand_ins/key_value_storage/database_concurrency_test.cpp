// Many threads on one database object, for both backends, under ThreadSanitizer too.

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "oru/result.h"
#include "tests/stand_ins/key_value_storage/kvs_backend.h"

namespace {

using namespace oru_test;

using MakeBackend = std::unique_ptr<KvsBackend> (*)(oru::ITracer*);
constexpr MakeBackend kBackends[] = {&MakeSqliteBackend, &MakeMemoryBackend};

TEST(KeyValueDatabaseConcurrency, ThreadsWritingAndReadingOneDatabaseSeeTheirOwnRecords) {
  for (const auto make : kBackends) {
    auto backend = make(nullptr);
    // Declared after backend, so at the end of each round the database is released before the
    // backend that opened it.
    oru::objptr_t<kvs::KeyValueDatabase> db;
    ASSERT_EQ(backend->OpenPrimary("db", &db), 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
      // Each thread keeps to names with its own prefix, such as "2/17", so its reads have one
      // right answer whatever the others do.
      threads.emplace_back([&db, t] {
        for (int i = 0; i < 25; ++i) {
          const std::string name = std::to_string(t) + "/" + std::to_string(i);
          kvs::record_handle_t handle = 0;
          EXPECT_EQ(Insert(db.get(), name, name, &handle), 0);
          EXPECT_EQ(Put(db.get(), handle, name + "!"), 0);
          std::string data;
          EXPECT_EQ(Get(db.get(), name, &data), 0);
          EXPECT_EQ(data, name + "!");
          // Removes i = 0, 5, 10, 15 and 20, which leaves 20 of each thread's 25 records: 4 * 20 =
          // 80 at the end.
          if (i % 5 == 0) {
            EXPECT_EQ(Remove(db.get(), name), 0);
          }
        }
      });
    }
    threads.emplace_back([&db] {
      // The names are not checked, because how many are there depends on timing; the listing only
      // has to run alongside the writers.
      for (int i = 0; i < 20; ++i) (void)Names(db.get());
    });
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(Names(db.get()).size(), 80u);
  }
}

TEST(KeyValueDatabaseConcurrency, WritersOfManyThreadsJoinTheOneOpenTransaction) {
  for (const auto make : kBackends) {
    auto backend = make(nullptr);
    oru::objptr_t<kvs::KeyValueDatabase> db;
    ASSERT_EQ(backend->OpenPrimary("db", &db), 0);
    auto transaction = Transaction(db.get());
    // Begun before any thread starts, so each thread's own Begin must be refused as nested. That
    // gives the count of 4, while the inserts still go into this transaction.
    ASSERT_EQ(transaction->Begin(), 0);
    std::atomic<int> nested_refused{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
      threads.emplace_back([&, t] {
        if (transaction->Begin() == oru::kResultInvalidState) ++nested_refused;
        for (int i = 0; i < 20; ++i) {
          EXPECT_EQ(Insert(db.get(), std::to_string(t) + "/" + std::to_string(i), "v"), 0);
        }
      });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(nested_refused.load(), 4);
    ASSERT_EQ(transaction->Rollback(), 0);
    // All 80 inserts came from other threads; an empty list shows that none of them was committed
    // on its own.
    EXPECT_EQ(Names(db.get()).size(), 0u);
  }
}

}  // namespace
