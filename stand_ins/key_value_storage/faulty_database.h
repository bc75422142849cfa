// faulty_database.h - a KeyValueDatabase decorator that fails chosen calls, for the library's
// tests of its error paths.
//
// Every call goes to the wrapped database (and its IStorageTransaction), except the one that the
// plan picks: FailCall(n, code) makes the n-th call from now (1 = the next) of the chosen
// operations answer `code` without reaching the wrapped database; with sticky, every later one
// of them too. The enumerators that CreateEnumerator hands out are the wrapped database's own.
// The decorator answers IStorageTransaction only when the wrapped database does.
// Thread safety: every member may be called from any thread; mutex_ guards the plan and the
// counts, and no call goes out while it is held.

#pragma once

#include <cstdint>

#include "kvs/key_value_database.h"
#include "oru/istorage_transaction.h"
#include "oru/objptr.h"
#include "oru/service_strategy.h"
#include "oru/simple_object_base.h"
#include "platform/mutex.h"
#include "platform/thread_annotations.h"

namespace stand_in::key_value_storage {

// The operations that a plan may pick, as bits.
enum KvOperation : uint32_t {
  kKvInsert = 1u << 0,
  kKvUpdate = 1u << 1,
  kKvPut = 1u << 2,
  kKvGet = 1u << 3,
  kKvRemove = 1u << 4,
  kKvCreateEnumerator = 1u << 5,
  kKvBegin = 1u << 6,
  kKvCommit = 1u << 7,
  kKvRollback = 1u << 8,
  kKvWrites = kKvInsert | kKvUpdate | kKvPut | kKvRemove,
  kKvAnyOperation = 0x1ff,
};

class FaultyDatabase final
    : public oru::SimpleObjectBase<oru::NoServiceStrategy, kvs::KeyValueDatabase,
                                   oru::IStorageTransaction> {
 public:
  static oru::objptr_t<FaultyDatabase> Wrap(kvs::KeyValueDatabase* inner);

  void FailCall(uint64_t n, oru::ResultCode code, bool sticky = false,
                uint32_t operations = kKvAnyOperation);
  void StopFailing();
  // Calls made so far of the given operations (failed ones included).
  uint64_t Calls(uint32_t operations = kKvAnyOperation) const;

  oru::ResultCode QueryInterfaceImpl(oru::iid_t iid, void** out) noexcept override;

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
  FaultyDatabase(kvs::KeyValueDatabase* inner, oru::IStorageTransaction* transaction);
  // Counts a call of the operation; the planned failure code, or 0 to let it through.
  oru::ResultCode Count(KvOperation operation);

  const oru::objptr_t<kvs::KeyValueDatabase> inner_;
  const oru::objptr_t<oru::IStorageTransaction> transaction_;  // null when inner_ has none
  mutable platform::Mutex mutex_;
  uint64_t calls_[9] ORU_GUARDED_BY(mutex_) = {};
  uint32_t fail_operations_ ORU_GUARDED_BY(mutex_) = 0;
  // Matching calls until the failure; 0: none planned
  uint64_t fail_countdown_ ORU_GUARDED_BY(mutex_) = 0;
  oru::ResultCode fail_code_ ORU_GUARDED_BY(mutex_) = 0;
  bool fail_sticky_ ORU_GUARDED_BY(mutex_) = false;
};

}  // namespace stand_in::key_value_storage
