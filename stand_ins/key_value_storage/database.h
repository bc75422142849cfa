// database.h - the key-value database object over a record store: argument checks, read-only
// refusal, the transaction of the object, locking and traces.
//
// The same object serves the SQLite file and the in-memory twin, so both behave alike. The
// transaction belongs to the object: Begin, Commit and Rollback may come from any thread, and
// every write made meanwhile joins it. When the engine ends a transaction on its own after a
// failed write, the object refuses further writes until Commit (which answers that failure) or
// Rollback ends it, so that nothing is committed outside the caller's transaction. A database
// opened read-only accepts Begin, Commit and Rollback (they bracket nothing) and refuses writes.
// Released with a transaction open, the database rolls it back.
//
// Thread safety: every member may be called from any thread; mutex_ guards store_,
// transaction_open_ and lost_code_. Traces are written after mutex_ is released.
// Ownership: owns its store; holds a reference to the tracer.

#pragma once

#include <memory>
#include <string>

#include "kvs/key_value_database.h"
#include "oru/istorage_transaction.h"
#include "oru/itracer.h"
#include "oru/objptr.h"
#include "oru/service_strategy.h"
#include "oru/simple_object_base.h"
#include "platform/mutex.h"
#include "platform/thread_annotations.h"
#include "stand_ins/key_value_storage/record_store.h"

namespace stand_in::key_value_storage {

class Database final : public oru::SimpleObjectBase<oru::NoServiceStrategy, kvs::KeyValueDatabase,
                                                    oru::IStorageTransaction> {
 public:
  // `label` names the database in traces (its path).
  Database(std::unique_ptr<RecordStore> store, bool read_only, oru::ITracer* tracer,
           std::string label);
  ~Database() override;

  oru::ResultCode Insert(const kvs::ByteRange* name, const kvs::ByteRange* data,
                         kvs::record_handle_t* handle) noexcept override;
  oru::ResultCode Update(const kvs::ByteRange* name, const kvs::ByteRange* data) noexcept override;
  oru::ResultCode Put(const kvs::record_handle_t* handle,
                      const kvs::ByteRange* data) noexcept override;
  oru::ResultCode Get(const kvs::ByteRange* name, kvs::byte_vector_t* data,
                      kvs::record_handle_t* handle) noexcept override;
  oru::ResultCode UnusedSlot7() noexcept override;
  oru::ResultCode Remove(const kvs::ByteRange* name) noexcept override;
  oru::ResultCode UnusedSlot9() noexcept override;
  oru::ResultCode CreateEnumerator(kvs::KeyValueEnumerator** out) noexcept override;

  oru::ResultCode Begin() noexcept override;
  oru::ResultCode Commit() noexcept override;
  oru::ResultCode Rollback() noexcept override;

 private:
  // What an operation found out under the lock, to be traced once the lock is gone: its code,
  // the operation when the engine failed it, and whether the engine dropped the transaction.
  struct Outcome {
    oru::ResultCode code = 0;
    const char* failed = nullptr;
    bool lost_transaction = false;
  };

  // Runs a write on the store under the lock, with the read-only and lost-transaction checks.
  template <class Write>
  oru::ResultCode RunWrite(const char* operation, Write&& write) noexcept;
  // Notes an engine failure of the operation, if it was one.
  static void NoteFailure(const char* operation, Outcome* outcome);
  // Notes that the engine dropped the open transaction after a failed write; mutex_ must be held.
  void CheckTransactionUnlocked(Outcome* outcome) ORU_REQUIRES(mutex_);
  oru::ResultCode Finish(Outcome outcome) noexcept;

  platform::Mutex mutex_;
  std::unique_ptr<RecordStore> store_ ORU_PT_GUARDED_BY(mutex_);
  const bool read_only_;
  bool transaction_open_ ORU_GUARDED_BY(mutex_) = false;
  // The failure after which the engine dropped the transaction
  oru::ResultCode lost_code_ ORU_GUARDED_BY(mutex_) = 0;
  const oru::objptr_t<oru::ITracer> tracer_;
  const std::string label_;
};

}  // namespace stand_in::key_value_storage
