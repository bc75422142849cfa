// database.cpp - checks, locking and the object's transaction around a record store.

#include "stand_ins/key_value_storage/database.h"

#include <new>
#include <utility>
#include <vector>

#include "oru/result.h"
#include "oru/trace_stream.h"
#include "stand_ins/key_value_storage/byte_vector.h"
#include "stand_ins/key_value_storage/enumerator.h"

namespace stand_in::key_value_storage {

namespace {

// The view of a caller's range, or false when the range is not one.
bool ToView(const kvs::ByteRange* range, ByteView* view) {
  if (!range) return false;
  if (!range->first || !range->last) {
    // Two null ends describe an empty range, which is valid; a single null end is refused.
    if (range->first != range->last) return false;
    *view = ByteView();
    return true;
  }
  if (range->last < range->first) return false;
  *view = ByteView(range->first, range->last);
  return true;
}

// Fills the views in order and stops at the first bad range. Callers treat any nonzero result as a
// refusal and return it before taking the lock or touching the store.
oru::ResultCode CheckRanges(
    std::initializer_list<std::pair<const kvs::ByteRange*, ByteView*>> ranges) {
  for (const auto& [range, view] : ranges) {
    if (!ToView(range, view)) return oru::kResultInvalidArgument;
    if (view->size() > kvs::kMaxRecordBytes) return oru::kResultInvalidSize;
  }
  return oru::kResultNoError;
}

// An expected answer, not a failure of the engine.
bool IsAnswer(oru::ResultCode code) {
  return oru::Succeeded(code) || code == oru::kResultNotFound || code == oru::kResultFound;
}

// Lets the store write a found value straight into the caller's vector. It keeps a bare pointer,
// so it must not outlive the call that supplied the vector.
class VectorSink final : public ByteSink {
 public:
  explicit VectorSink(kvs::byte_vector_t* target) : target_(target) {}
  void Assign(ByteView bytes) override { AssignBytes(target_, bytes); }

 private:
  kvs::byte_vector_t* target_;
};

}  // namespace

Database::Database(std::unique_ptr<RecordStore> store, bool read_only, oru::ITracer* tracer,
                   std::string label)
    : store_(std::move(store)), read_only_(read_only), tracer_(tracer), label_(std::move(label)) {}

Database::~Database() {
  // Both conditions matter: a read-only database sets transaction_open_ without starting anything
  // in the store, and a lost transaction has already ended there. Neither is reported.
  if (transaction_open_ && store_->InTransaction()) {
    oru::Trace(tracer_, oru::kTraceWarning,
               "KeyValueDatabase: transaction still open at release, rolled back: ", label_);
  }
}

// Marks the outcome for Finish to trace later. Not-found and found results are ordinary answers
// and leave no mark.
void Database::NoteFailure(const char* operation, Outcome* outcome) {
  if (!IsAnswer(outcome->code)) outcome->failed = operation;
}

// Detects that the engine ended a transaction the caller still believes open. Suppose an Insert
// fails with code X and the store is no longer in a transaction: lost_code_ becomes X, further
// writes get the invalid-state code, and Commit returns X. If the write itself succeeded, the
// invalid-state code is stored instead. transaction_open_ stays true until the caller commits or
// rolls back.
void Database::CheckTransactionUnlocked(Outcome* outcome) {
  if (!transaction_open_ || read_only_ || store_->InTransaction() || lost_code_ != 0) return;
  lost_code_ = oru::Failed(outcome->code) ? outcome->code : oru::kResultInvalidState;
  outcome->lost_transaction = true;
}

// Called after mutex_ is released, so the tracer never runs under the database lock.
oru::ResultCode Database::Finish(Outcome outcome) noexcept {
  if (outcome.failed) {
    oru::Trace(tracer_, oru::kTraceError, "KeyValueDatabase::", outcome.failed, " on ", label_,
               ": ", oru::trace::Result{outcome.code});
  }
  if (outcome.lost_transaction) {
    oru::Trace(
        tracer_, oru::kTraceError,
        "KeyValueDatabase: the engine rolled the transaction back after the failure: ", label_);
  }
  return outcome.code;
}

// Common path of the four write operations: refuse, write, note the failure, then check whether
// the transaction survived. The last two steps need the lock still held, because they must see the
// store as this write left it. Exceptions become result codes because the callers are noexcept.
template <class Write>
oru::ResultCode Database::RunWrite(const char* operation, Write&& write) noexcept {
  Outcome outcome;
  try {
    platform::MutexLock lock(mutex_);
    if (read_only_) return oru::kResultAccessDenied;
    // Without this, writes after a lost transaction would take effect on their own, although the
    // caller expects them to be undone or committed together.
    if (lost_code_ != 0) return oru::kResultInvalidState;
    outcome.code = write(*store_);
    NoteFailure(operation, &outcome);
    CheckTransactionUnlocked(&outcome);
  } catch (const std::bad_alloc&) {
    outcome.code = oru::kResultOutOfMemory;
  } catch (...) {
    outcome.code = oru::kResultUnknownException;
  }
  return Finish(std::move(outcome));
}

oru::ResultCode Database::Insert(const kvs::ByteRange* name, const kvs::ByteRange* data,
                                 kvs::record_handle_t* handle) noexcept {
  ByteView name_view, data_view;
  if (const auto bad = CheckRanges({{name, &name_view}, {data, &data_view}})) return bad;
  return RunWrite("Insert", [&](RecordStore& store) {
    RecordHandle given = 0;
    const oru::ResultCode code = store.Insert(name_view, data_view, &given);
    // The handle is optional and is written only on success, so a failed insert leaves the
    // caller's value alone.
    if (oru::Succeeded(code) && handle) *handle = given;
    return code;
  });
}

oru::ResultCode Database::Update(const kvs::ByteRange* name, const kvs::ByteRange* data) noexcept {
  ByteView name_view, data_view;
  if (const auto bad = CheckRanges({{name, &name_view}, {data, &data_view}})) return bad;
  return RunWrite("Update", [&](RecordStore& store) { return store.Update(name_view, data_view); });
}

oru::ResultCode Database::Put(const kvs::record_handle_t* handle,
                              const kvs::ByteRange* data) noexcept {
  ByteView data_view;
  if (!handle) return oru::kResultInvalidArgument;
  if (const auto bad = CheckRanges({{data, &data_view}})) return bad;
  return RunWrite("Put", [&](RecordStore& store) { return store.Put(*handle, data_view); });
}

oru::ResultCode Database::Remove(const kvs::ByteRange* name) noexcept {
  ByteView name_view;
  if (const auto bad = CheckRanges({{name, &name_view}})) return bad;
  return RunWrite("Remove", [&](RecordStore& store) { return store.Remove(name_view); });
}

// Doesn't go through RunWrite, so reading works on a read-only database and also after a
// transaction was lost.
oru::ResultCode Database::Get(const kvs::ByteRange* name, kvs::byte_vector_t* data,
                              kvs::record_handle_t* handle) noexcept {
  ByteView name_view;
  if (!data) return oru::kResultInvalidArgument;
  if (const auto bad = CheckRanges({{name, &name_view}})) return bad;
  Outcome outcome;
  try {
    platform::MutexLock lock(mutex_);
    VectorSink sink(data);
    RecordHandle found = 0;
    outcome.code = store_->Get(name_view, sink, &found);
    if (oru::Succeeded(outcome.code) && handle) *handle = found;
    NoteFailure("Get", &outcome);
  } catch (const std::bad_alloc&) {
    outcome.code = oru::kResultOutOfMemory;
  } catch (...) {
    outcome.code = oru::kResultUnknownException;
  }
  return Finish(std::move(outcome));
}

oru::ResultCode Database::UnusedSlot7() noexcept {
  return oru::kResultNotImplemented;
}

oru::ResultCode Database::UnusedSlot9() noexcept {
  return oru::kResultNotImplemented;
}

oru::ResultCode Database::CreateEnumerator(kvs::KeyValueEnumerator** out) noexcept {
  if (!out) return oru::kResultInvalidArgument;
  *out = nullptr;
  Outcome outcome;
  try {
    std::vector<Bytes> names;
    {
      // The lock covers only the copying of the names. The enumerator is built from that copy, so
      // later changes to the database don't alter its list.
      platform::MutexLock lock(mutex_);
      outcome.code = store_->ListNames(&names);
      NoteFailure("CreateEnumerator", &outcome);
    }
    if (oru::Succeeded(outcome.code)) {
      oru::objptr_t<Enumerator> enumerator(new Enumerator(std::move(names)));
      *out = enumerator.detach();
    }
  } catch (const std::bad_alloc&) {
    outcome.code = oru::kResultOutOfMemory;
  } catch (...) {
    outcome.code = oru::kResultUnknownException;
  }
  return Finish(std::move(outcome));
}

oru::ResultCode Database::Begin() noexcept {
  Outcome outcome;
  {
    platform::MutexLock lock(mutex_);
    if (transaction_open_) return oru::kResultInvalidState;
    // On a read-only database the transaction is just the flag; Commit and Rollback then clear it
    // without calling the store.
    if (!read_only_) {
      outcome.code = store_->Begin();
      NoteFailure("Begin", &outcome);
    }
    // Set only on success, so Begin can be tried again after a failure.
    if (oru::Succeeded(outcome.code)) transaction_open_ = true;
  }
  return Finish(std::move(outcome));
}

oru::ResultCode Database::Commit() noexcept {
  Outcome outcome;
  {
    platform::MutexLock lock(mutex_);
    if (!transaction_open_) return oru::kResultInvalidState;
    if (read_only_) {
      transaction_open_ = false;
      return oru::kResultNoError;
    }
    if (lost_code_ != 0) {
      // The changes are gone already: the caller learns it here at the latest.
      outcome.code = lost_code_;
      // Clearing both fields ends the lost transaction, and a new Begin is possible right away.
      lost_code_ = 0;
      transaction_open_ = false;
      return outcome.code;
    }
    outcome.code = store_->Commit();
    NoteFailure("Commit", &outcome);
    // A failed commit may leave the transaction open (Rollback or Commit may follow) or end it.
    transaction_open_ = store_->InTransaction();
  }
  return Finish(std::move(outcome));
}

oru::ResultCode Database::Rollback() noexcept {
  Outcome outcome;
  {
    platform::MutexLock lock(mutex_);
    if (!transaction_open_) return oru::kResultInvalidState;
    lost_code_ = 0;
    // After a loss the engine has nothing left to undo, so the store isn't called and the rollback
    // counts as done.
    if (!read_only_ && store_->InTransaction()) {
      outcome.code = store_->Rollback();
      NoteFailure("Rollback", &outcome);
    }
    // If the store's rollback fails and its transaction remains, the flag stays set and the caller
    // can try again.
    transaction_open_ = !read_only_ && store_->InTransaction();
  }
  return Finish(std::move(outcome));
}

}  // namespace stand_in::key_value_storage
