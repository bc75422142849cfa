/*
 * Tests a wrapper that counts the calls made through it and answers chosen ones with a failure
 * code instead of passing them on. The fixture opens an in-memory database and wraps it, so a test
 * can call through the wrapper and then read the inner database directly to see what arrived. A
 * failure is armed by its position among the calls of the chosen operations, and may be made to
 * last until it is switched off.
 */
#include "stand_ins/key_value_storage/faulty_database.h"

#include <gtest/gtest.h>

#include "oru/result.h"
#include "tests/stand_ins/key_value_storage/kvs_backend.h"

namespace stand_in::key_value_storage {
namespace {

using namespace oru_test;

class FaultyDatabaseTest : public ::testing::Test {
 protected:
  FaultyDatabaseTest() : backend_(MakeMemoryBackend()) {
    EXPECT_EQ(backend_->OpenPrimary("db", &inner_), 0);
    faulty_ = FaultyDatabase::Wrap(inner_.get());
  }

  // Declared first and so destroyed last: the wrapper and the inner database are released before
  // the backend.
  std::unique_ptr<KvsBackend> backend_;
  oru::objptr_t<kvs::KeyValueDatabase> inner_;
  oru::objptr_t<FaultyDatabase> faulty_;
};

TEST_F(FaultyDatabaseTest, FailsTheNthCallWithoutReachingTheDatabase) {
  // Counted from here, "a" is call 1, "b" is call 2 and fails, and "c" passes again. The failed
  // call still counts, hence 3 calls but two records.
  faulty_->FailCall(2, oru::kResultMediaError);
  EXPECT_EQ(Insert(faulty_.get(), "a", "1"), 0);
  EXPECT_EQ(Insert(faulty_.get(), "b", "2"), oru::kResultMediaError);
  EXPECT_EQ(Insert(faulty_.get(), "c", "3"), 0);
  EXPECT_EQ(Names(inner_.get()), (std::vector<std::string>{"a", "c"}));
  EXPECT_EQ(faulty_->Calls(kKvInsert), 3u);
}

TEST_F(FaultyDatabaseTest, CountsOnlyTheChosenOperationsAndMayStayFailing) {
  auto transaction = Transaction(faulty_.get());
  // The position counts commits only, so the Begin, Insert and Get before the first Commit do not
  // use it up.
  faulty_->FailCall(1, oru::kResultOutOfSpace, /*sticky=*/true, kKvCommit);
  ASSERT_EQ(transaction->Begin(), 0);
  EXPECT_EQ(Insert(faulty_.get(), "a", "1"), 0);
  std::string data;
  EXPECT_EQ(Get(faulty_.get(), "a", &data), 0);
  EXPECT_EQ(transaction->Commit(), oru::kResultOutOfSpace);
  EXPECT_EQ(transaction->Commit(), oru::kResultOutOfSpace);
  // The inner database saw neither commit, so its transaction is still open and this discards "a".
  EXPECT_EQ(transaction->Rollback(), 0);
  EXPECT_EQ(Get(inner_.get(), "a", nullptr), oru::kResultNotFound);
  faulty_->StopFailing();
  ASSERT_EQ(transaction->Begin(), 0);
  EXPECT_EQ(transaction->Commit(), 0);
  // Two begins, three commits (two of them failed) and one rollback make 6; the Insert and the Get
  // bring the total to 8.
  EXPECT_EQ(faulty_->Calls(kKvBegin | kKvCommit | kKvRollback), 6u);
  EXPECT_EQ(faulty_->Calls(), 8u);
}

TEST_F(FaultyDatabaseTest, EveryOperationCanBePicked) {
  struct Case {
    uint32_t operation;
    std::function<oru::ResultCode(FaultyDatabase*)> call;
  };
  kvs::record_handle_t handle = 0;
  ASSERT_EQ(Insert(inner_.get(), "a", "1", &handle), 0);
  const Case cases[] = {
      {kKvInsert, [](auto* db) { return Insert(db, "b", "x"); }},
      {kKvUpdate, [](auto* db) { return Update(db, "a", "x"); }},
      {kKvPut, [&](auto* db) { return Put(db, handle, "x"); }},
      {kKvGet, [](auto* db) { return Get(db, "a", nullptr); }},
      {kKvRemove, [](auto* db) { return Remove(db, "a"); }},
      {kKvCreateEnumerator,
       [](auto* db) {
         kvs::KeyValueEnumerator* out = nullptr;
         return db->CreateEnumerator(&out);
       }},
      {kKvBegin, [](auto* db) { return db->Begin(); }},
      {kKvCommit, [](auto* db) { return db->Commit(); }},
      {kKvRollback, [](auto* db) { return db->Rollback(); }},
  };
  for (const auto& c : cases) {
    // Position 1 makes the very next call of this operation fail, so one call per case is enough.
    faulty_->FailCall(1, oru::kResultLocked, false, c.operation);
    EXPECT_EQ(c.call(faulty_.get()), oru::kResultLocked) << c.operation;
    EXPECT_EQ(faulty_->Calls(c.operation), 1u) << c.operation;
  }
  std::string data;
  // The failed Update, Put and Remove were aimed at this record, so its old value shows that none
  // got through.
  EXPECT_EQ(Get(inner_.get(), "a", &data), 0);
  EXPECT_EQ(data, "1");
}

TEST(FaultyDatabase, AnswersTheTransactionOnlyWhenTheWrappedDatabaseDoes) {
  auto bare = FaultyDatabase::Wrap(nullptr);
  void* out = nullptr;
  EXPECT_EQ(bare->QueryInterface(oru::IStorageTransaction::kIid, &out),
            oru::kResultInterfaceNotSupported);
  EXPECT_EQ(out, nullptr);
  // Interface id 0 is answered even with nothing wrapped. The pointer is raw, so the reference it
  // carries must be released by hand.
  ASSERT_EQ(bare->QueryInterface(0, &out), 0);
  static_cast<kvs::KeyValueDatabase*>(out)->Release();
}

}  // namespace
}  // namespace stand_in::key_value_storage
