// The database object over an engine that fails on demand: what the caller sees when the engine
// fails a write, ends a transaction on its own, or fails a commit.

#include "stand_ins/key_value_storage/database.h"

#include <gtest/gtest.h>

#include "oru/result.h"
#include "stand_ins/host/tracer.h"
#include "stand_ins/key_value_storage/memory_record_store.h"
#include "tests/stand_ins/key_value_storage/kvs_backend.h"

namespace stand_in::key_value_storage {
namespace {

using oru_test::Get;
using oru_test::Insert;
using oru_test::Names;
using oru_test::Transaction;
using oru_test::Update;

// A memory store whose next write or commit fails with a chosen code, and which may then drop
// its transaction as SQLite does after a full disk or an I/O error.
class FailingStore final : public RecordStore {
 public:
  // The file is shared with the fixture, which creates it before this store and keeps its own
  // reference to it.
  explicit FailingStore(std::shared_ptr<MemoryFile> file) : inner_(std::move(file), true) {}

  // Zero means that nothing is armed. A non-zero code is used up by the next write, because Fail()
  // swaps it back to 0, so a test must arm it again for a second failure.
  oru::ResultCode fail_write = 0;
  oru::ResultCode fail_commit = 0;
  // Unlike the two codes this flag is not cleared by use: it stays set for later failures in the
  // same test. Without an armed code it has no effect.
  bool drop_transaction = false;

  oru::ResultCode Insert(ByteView name, ByteView data, RecordHandle* handle) override {
    if (const auto failed = Fail()) return failed;
    return inner_.Insert(name, data, handle);
  }
  oru::ResultCode Update(ByteView name, ByteView data) override {
    if (const auto failed = Fail()) return failed;
    return inner_.Update(name, data);
  }
  oru::ResultCode Put(RecordHandle handle, ByteView data) override {
    if (const auto failed = Fail()) return failed;
    return inner_.Put(handle, data);
  }
  // Reads do not go through Fail(), so an armed write failure waits through them and hits the next
  // write.
  oru::ResultCode Get(ByteView name, ByteSink& data, RecordHandle* handle) override {
    return inner_.Get(name, data, handle);
  }
  oru::ResultCode Remove(ByteView name) override {
    if (const auto failed = Fail()) return failed;
    return inner_.Remove(name);
  }
  oru::ResultCode ListNames(std::vector<Bytes>* names) override { return inner_.ListNames(names); }
  oru::ResultCode Begin() override { return inner_.Begin(); }
  oru::ResultCode Commit() override {
    // The exchange reads and clears the code in one step. The commit that follows therefore
    // reaches the inner store, which is what lets a test retry.
    if (const auto failed = std::exchange(fail_commit, 0)) {
      // The rollback's own result is dropped, since the caller must see the injected code.
      if (drop_transaction) (void)inner_.Rollback();
      return failed;
    }
    return inner_.Commit();
  }
  oru::ResultCode Rollback() override { return inner_.Rollback(); }
  bool InTransaction() const override { return inner_.InTransaction(); }

 private:
  // Gives 0 when nothing is armed. The write methods return early on any other value, before they
  // touch the inner store, so a failed write leaves no partial change.
  oru::ResultCode Fail() {
    const oru::ResultCode failed = std::exchange(fail_write, 0);
    // A write can fail outside a transaction too, and then there is nothing to roll back.
    if (failed && drop_transaction && inner_.InTransaction()) (void)inner_.Rollback();
    return failed;
  }

  MemoryRecordStore inner_;
};

class DatabaseOverAFailingEngine : public ::testing::Test {
 protected:
  DatabaseOverAFailingEngine() {
    auto store = std::make_unique<FailingStore>(file_);
    // The raw pointer is taken before the store is moved into the database. It lets a test arm
    // failures later, and must not be used once db_ has been released.
    store_ = store.get();
    db_ = oru::objptr_t<Database>(new Database(std::move(store), false, &tracer_, "test.kvdb"));
  }
  bool Traced(const std::string& part) const {
    for (const auto& record : tracer_.Records()) {
      if (record.text.find(part) != std::string::npos) return true;
    }
    return false;
  }

  std::shared_ptr<MemoryFile> file_ = std::make_shared<MemoryFile>();
  stand_in::host::Tracer tracer_;
  FailingStore* store_ = nullptr;
  // Declared last and so destroyed first, while the tracer it was given still exists.
  oru::objptr_t<Database> db_;
};

TEST_F(DatabaseOverAFailingEngine, AFailedWriteIsReturnedAndTracedAndChangesNothing) {
  ASSERT_EQ(Insert(db_.get(), "a", "old"), 0);
  // Armed for one call: the Update below uses it up, and the Get and the later writes reach the
  // store normally.
  store_->fail_write = oru::kResultMediaError;
  EXPECT_EQ(Update(db_.get(), "a", "new"), oru::kResultMediaError);
  std::string data;
  EXPECT_EQ(Get(db_.get(), "a", &data), 0);
  EXPECT_EQ(data, "old");
  EXPECT_TRUE(Traced("KeyValueDatabase::Update on test.kvdb: failed, Media error (0x80000059)"));
  // Expected answers are no failures of the engine and are not traced.
  EXPECT_EQ(Update(db_.get(), "missing", "x"), oru::kResultNotFound);
  // The two refusals differ: updating an unknown name gives "not found", inserting a known one
  // gives "found". The trace count then still stands at 1, the injected failure alone.
  EXPECT_EQ(Insert(db_.get(), "a", "x"), oru::kResultFound);
  EXPECT_EQ(tracer_.Records().size(), 1u);
}

TEST_F(DatabaseOverAFailingEngine, ATransactionThatTheEngineDroppedTakesNoFurtherWrites) {
  auto transaction = Transaction(db_.get());
  ASSERT_EQ(Insert(db_.get(), "before", "1"), 0);
  ASSERT_EQ(transaction->Begin(), 0);
  ASSERT_EQ(Insert(db_.get(), "in", "2"), 0);
  // From here an armed write failure also rolls the inner store back, although the caller has
  // neither committed nor rolled back.
  store_->drop_transaction = true;
  store_->fail_write = oru::kResultOutOfSpace;
  EXPECT_EQ(Insert(db_.get(), "failing", "3"), oru::kResultOutOfSpace);
  EXPECT_TRUE(Traced("the engine rolled the transaction back after the failure: test.kvdb"));
  // Nothing may now be written outside the caller's transaction.
  EXPECT_EQ(Insert(db_.get(), "after", "4"), oru::kResultInvalidState);
  EXPECT_EQ(transaction->Begin(), oru::kResultInvalidState);
  // Commit gives the code of the write that lost the transaction, not "invalid state", so a caller
  // who overlooked the failed insert still learns the cause. It also ends the caller's
  // transaction.
  EXPECT_EQ(transaction->Commit(), oru::kResultOutOfSpace);
  // "before" was written outside the transaction and stays; "in" went with the engine's rollback.
  EXPECT_EQ(Names(db_.get()), (std::vector<std::string>{"before"}));
  // The object is usable again.
  EXPECT_EQ(Insert(db_.get(), "later", "5"), 0);
  ASSERT_EQ(transaction->Begin(), 0);
  ASSERT_EQ(Insert(db_.get(), "in again", "6"), 0);
  ASSERT_EQ(transaction->Commit(), 0);
  EXPECT_EQ(Names(db_.get()), (std::vector<std::string>{"before", "in again", "later"}));
}

TEST_F(DatabaseOverAFailingEngine, RollbackEndsADroppedTransactionWithoutAFailure) {
  auto transaction = Transaction(db_.get());
  ASSERT_EQ(transaction->Begin(), 0);
  store_->drop_transaction = true;
  store_->fail_write = oru::kResultMediaError;
  EXPECT_EQ(Insert(db_.get(), "failing", "x"), oru::kResultMediaError);
  // The changes are already gone, which is what the caller asks for, so the first Rollback
  // succeeds. It also closes the caller's transaction, so the second has nothing to end.
  EXPECT_EQ(transaction->Rollback(), 0);
  EXPECT_EQ(transaction->Rollback(), oru::kResultInvalidState);
  EXPECT_EQ(Insert(db_.get(), "after", "x"), 0);
}

TEST_F(DatabaseOverAFailingEngine, AFailedCommitThatKeepsTheTransactionCanBeRolledBackOrRetried) {
  auto transaction = Transaction(db_.get());
  ASSERT_EQ(transaction->Begin(), 0);
  ASSERT_EQ(Insert(db_.get(), "a", "x"), 0);
  // drop_transaction is still false, so the inner transaction survives this failure and keeps the
  // insert of "a" for the retry.
  store_->fail_commit = oru::kResultSharingViolation;
  EXPECT_EQ(transaction->Commit(), oru::kResultSharingViolation);
  EXPECT_TRUE(Traced("KeyValueDatabase::Commit on test.kvdb: failed, Sharing violation"));
  EXPECT_EQ(transaction->Begin(), oru::kResultInvalidState);  // still open
  EXPECT_EQ(transaction->Commit(), 0);
  EXPECT_EQ(Names(db_.get()), (std::vector<std::string>{"a"}));

  ASSERT_EQ(transaction->Begin(), 0);
  ASSERT_EQ(Insert(db_.get(), "b", "x"), 0);
  store_->drop_transaction = true;
  store_->fail_commit = oru::kResultMediaError;
  EXPECT_EQ(transaction->Commit(), oru::kResultMediaError);
  // This differs from a transaction lost in a write: there the caller still had to end it, and
  // Rollback gave 0. Here the failing Commit has itself ended it.
  EXPECT_EQ(transaction->Rollback(), oru::kResultInvalidState);  // the engine ended it
  EXPECT_EQ(Names(db_.get()), (std::vector<std::string>{"a"}));
}

}  // namespace
}  // namespace stand_in::key_value_storage
