// faulty_database.cpp - counting calls and failing the planned one.

#include "stand_ins/key_value_storage/faulty_database.h"

#include <bit>

#include "oru/result.h"

namespace stand_in::key_value_storage {

// Puts a counting gate in front of a database: apart from the two unused slots, each database or
// transaction call first asks Count, and goes on to the wrapped object only when that answers 0.
// Wrap queries the transaction interface once and keeps the result, which later decides both what
// QueryInterfaceImpl admits and where Begin, Commit and Rollback go. A null database is accepted;
// its calls are still counted, then answer kResultInvalidState, or kResultNotSupported for the
// transaction ones.
oru::objptr_t<FaultyDatabase> FaultyDatabase::Wrap(kvs::KeyValueDatabase* inner) {
  oru::objptr_t<oru::IStorageTransaction> transaction;
  if (inner) (void)inner->QueryInterface(oru::IStorageTransaction::kIid, transaction.put_void());
  return oru::objptr_t<FaultyDatabase>(new FaultyDatabase(inner, transaction.get()));
}

FaultyDatabase::FaultyDatabase(kvs::KeyValueDatabase* inner, oru::IStorageTransaction* transaction)
    : inner_(inner), transaction_(transaction) {}

// Replaces the earlier plan whole under one lock, so a concurrent call meets the old plan or the
// new one, not a mix. With n = 0 nothing fails, even when sticky is set, because Count tests the
// countdown first.
void FaultyDatabase::FailCall(uint64_t n, oru::ResultCode code, bool sticky, uint32_t operations) {
  platform::MutexLock lock(mutex_);
  fail_operations_ = operations;
  fail_countdown_ = n;
  fail_code_ = code;
  fail_sticky_ = sticky;
}

// Ends the plan but keeps the tallies in calls_.
void FaultyDatabase::StopFailing() {
  platform::MutexLock lock(mutex_);
  fail_countdown_ = 0;
  fail_sticky_ = false;
}

uint64_t FaultyDatabase::Calls(uint32_t operations) const {
  platform::MutexLock lock(mutex_);
  uint64_t total = 0;
  for (int i = 0; i < 9; ++i) {
    // Bit i of the mask selects calls_[i]: kKvWrites has bits 0, 1, 2 and 4 and adds up those four
    // tallies.
    if (operations & (1u << i)) total += calls_[i];
  }
  return total;
}

oru::ResultCode FaultyDatabase::Count(KvOperation operation) {
  platform::MutexLock lock(mutex_);
  // The number of trailing zero bits is the index: kKvGet is 8, so it counts in calls_[3]. This
  // needs a single-bit operation; kKvWrites would count as kKvInsert.
  ++calls_[std::countr_zero(static_cast<uint32_t>(operation))];
  if (fail_countdown_ == 0 || !(fail_operations_ & operation)) return 0;
  // With n = 3, two matching calls pass and take the countdown to 1; the third finds 1 and fails.
  if (fail_countdown_ > 1) {
    --fail_countdown_;
    return 0;
  }
  // A sticky plan leaves the countdown at 1, so later matching calls fail as well.
  if (!fail_sticky_) fail_countdown_ = 0;
  return fail_code_;
}

oru::ResultCode FaultyDatabase::QueryInterfaceImpl(oru::iid_t iid, void** out) noexcept {
  // This class implements the interface in any case, so the refusal has to come before the base
  // class is asked.
  if (iid == oru::IStorageTransaction::kIid && !transaction_) {
    return oru::kResultInterfaceNotSupported;
  }
  return SimpleObjectBase::QueryInterfaceImpl(iid, out);
}

oru::ResultCode FaultyDatabase::Insert(const kvs::ByteRange* name, const kvs::ByteRange* data,
                                       kvs::record_handle_t* handle) noexcept {
  if (const auto planned = Count(kKvInsert)) return planned;
  return inner_ ? inner_->Insert(name, data, handle) : oru::kResultInvalidState;
}

oru::ResultCode FaultyDatabase::Update(const kvs::ByteRange* name,
                                       const kvs::ByteRange* data) noexcept {
  if (const auto planned = Count(kKvUpdate)) return planned;
  return inner_ ? inner_->Update(name, data) : oru::kResultInvalidState;
}

oru::ResultCode FaultyDatabase::Put(const kvs::record_handle_t* handle,
                                    const kvs::ByteRange* data) noexcept {
  if (const auto planned = Count(kKvPut)) return planned;
  return inner_ ? inner_->Put(handle, data) : oru::kResultInvalidState;
}

oru::ResultCode FaultyDatabase::Get(const kvs::ByteRange* name, kvs::byte_vector_t* data,
                                    kvs::record_handle_t* handle) noexcept {
  if (const auto planned = Count(kKvGet)) return planned;
  return inner_ ? inner_->Get(name, data, handle) : oru::kResultInvalidState;
}

oru::ResultCode FaultyDatabase::UnusedSlot7() noexcept {
  return oru::kResultNotImplemented;
}

oru::ResultCode FaultyDatabase::Remove(const kvs::ByteRange* name) noexcept {
  if (const auto planned = Count(kKvRemove)) return planned;
  return inner_ ? inner_->Remove(name) : oru::kResultInvalidState;
}

oru::ResultCode FaultyDatabase::UnusedSlot9() noexcept {
  return oru::kResultNotImplemented;
}

oru::ResultCode FaultyDatabase::CreateEnumerator(kvs::KeyValueEnumerator** out) noexcept {
  if (const auto planned = Count(kKvCreateEnumerator)) {
    // The wrapped database is not reached on this path, so the caller's pointer is cleared here
    // instead of keeping an old value.
    if (out) *out = nullptr;
    return planned;
  }
  return inner_ ? inner_->CreateEnumerator(out) : oru::kResultInvalidState;
}

oru::ResultCode FaultyDatabase::Begin() noexcept {
  if (const auto planned = Count(kKvBegin)) return planned;
  return transaction_ ? transaction_->Begin() : oru::kResultNotSupported;
}

oru::ResultCode FaultyDatabase::Commit() noexcept {
  if (const auto planned = Count(kKvCommit)) return planned;
  return transaction_ ? transaction_->Commit() : oru::kResultNotSupported;
}

oru::ResultCode FaultyDatabase::Rollback() noexcept {
  if (const auto planned = Count(kKvRollback)) return planned;
  return transaction_ ? transaction_->Rollback() : oru::kResultNotSupported;
}

}  // namespace stand_in::key_value_storage
