// The persistent storage's one transaction: begun once, committed when begun, retried after a
// failed begin.

#include "ulmgr/src/storage_transaction.h"

#include <gtest/gtest.h>

#include "oru/exceptions.h"
#include "stand_ins/key_value_storage/faulty_database.h"
#include "stand_ins/key_value_storage/memory_storage_factory.h"
#include "tests/ulmgr/src/ulm_test_support.h"

namespace ulm::detail {
namespace {

namespace kv = stand_in::key_value_storage;

// Checks when a StorageTransaction really reaches the database, by counting the calls. The fixture
// opens an in-memory database and wraps it in a FaultyDatabase, which counts begin and commit
// calls and can make one fail. Each test builds its own transaction over that wrapper and the
// host's tracer, then compares its Begin and Commit calls with the counts and the captured trace
// texts.
class StorageTransactionTest : public ::testing::Test {
 protected:
  StorageTransactionTest() {
    EXPECT_EQ(factory_->OpenPrimary(oru::types::wstring_t(u"p"), db_.put()), 0);
    storage_ = kv::FaultyDatabase::Wrap(db_.get());
  }
  uint64_t Calls(uint32_t operation) const { return storage_->Calls(operation); }

  oru_test::UlmHost host_;
  oru::objptr_t<kv::MemoryStorageFactory> factory_ =
      kv::MemoryStorageFactory::Create(&host_.locator);
  oru::objptr_t<kvs::KeyValueDatabase> db_;
  oru::objptr_t<kv::FaultyDatabase> storage_;
};

TEST_F(StorageTransactionTest, BegunOnceAndCommittedOnce) {
  StorageTransaction transaction(storage_.get(), &host_.tracer);
  transaction.Commit();  // nothing begun: nothing to commit
  EXPECT_EQ(Calls(kv::kKvCommit), 0u);
  transaction.Begin();
  // A Begin while the transaction is open makes no database call: the begin count stays 1 and a
  // detail trace is all that it adds.
  transaction.Begin();
  EXPECT_EQ(Calls(kv::kKvBegin), 1u);
  EXPECT_EQ(host_.tracer.Texts(oru::kTraceDetail),
            (std::vector<std::string>{"[perf] Persistent storage transaction already started"}));
  transaction.Commit();
  // The first Commit closed the transaction, so this one finds nothing open and the commit count
  // stays 1.
  transaction.Commit();
  EXPECT_EQ(Calls(kv::kKvCommit), 1u);
  EXPECT_EQ(host_.tracer.Texts(oru::kTraceParameter),
            (std::vector<std::string>{"[perf] Begin persistent storage transaction",
                                      "[perf] Commit persistent storage transaction"}));
}

TEST_F(StorageTransactionTest, AFailedBeginThrowsAndTheNextBeginTriesAgain) {
  StorageTransaction transaction(storage_.get(), &host_.tracer);
  storage_->FailCall(1, oru::kResultMediaError, false, kv::kKvBegin);
  try {
    transaction.Begin();
    FAIL() << "no exception";
  } catch (const oru::CheckResultFailedException& error) {
    EXPECT_EQ(error.GetResultCode(), oru::kResultMediaError);
    EXPECT_STREQ(error.GetFile(), "ulmgr_impl");
    // Both failures carry the same file name, so the line tells them apart: 78 for begin, 93 for
    // commit.
    EXPECT_EQ(error.GetLine(), 78);
  }
  // The failed Begin left no transaction open, so Commit returns without a database call.
  transaction.Commit();
  EXPECT_EQ(Calls(kv::kKvCommit), 0u);
  transaction.Begin();
  // The count includes the begin that failed: one failure plus one success gives 2.
  EXPECT_EQ(Calls(kv::kKvBegin), 2u);
  storage_->FailCall(1, oru::kResultMediaError, false, kv::kKvCommit);
  try {
    transaction.Commit();
    FAIL() << "no exception";
  } catch (const oru::CheckResultFailedException& error) {
    EXPECT_EQ(error.GetLine(), 93);
  }
}

}  // namespace
}  // namespace ulm::detail
