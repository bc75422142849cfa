// settings_storage_transaction.cpp - begin, commit and the rollback on the way out.

#include "settings_manager/source/settings_storage_transaction.h"

#include "oru/catch_all.h"
#include "oru/exceptions.h"
#include "oru/query_interface_cast.h"
#include "oru/result.h"
#include "oru/trace_stream.h"
#include "settings_manager/source/settings_source.h"

namespace tarvik::settings_manager::detail {

namespace {
// Wraps one storage transaction so that leaving the scope early undoes it. Begin sets open_,
// Commit clears it, and the destructor rolls back while it is still set. A rollback that fails
// there is recorded in the caller's flag, which outlives this object, and the next object's Begin
// retries it first.
[[noreturn]] void ThrowFailed(oru::ResultCode code, int32_t line) {
  throw oru::CheckResultFailedException(kSettingsCacheSource, line, oru::types::wstring_t(), code);
}
}  // namespace

SettingsStorageTransaction::SettingsStorageTransaction(kvs::KeyValueDatabase* database,
                                                       oru::ITracer* tracer, bool* rollback_pending)
    : tracer_(tracer), rollback_pending_(rollback_pending) {
  oru::query_interface_cast(database, transaction_);
}

SettingsStorageTransaction::~SettingsStorageTransaction() {
  // Nothing is open when Begin never succeeded, Commit succeeded or a rollback was already tried.
  if (!open_) return;
  // A destructor that lets an exception out terminates the program, and this one often runs while
  // another exception is unwinding.
  try {
    Rollback();
  } catch (...) {
    // The failure that abandoned the flush is on its way to the caller; this one is only told.
    *rollback_pending_ = true;
    (void)oru::ManageException({tracer_.get(), "settings storage transaction rollback: "});
  }
}

void SettingsStorageTransaction::Begin() {
  if (*rollback_pending_) {
    // If this throws, the flag stays true and open_ stays false: no new transaction starts, the
    // destructor does not retry, and the next flush tries the rollback again.
    Rollback();
    *rollback_pending_ = false;
  }
  oru::Trace(tracer_, oru::kTraceProgress, "[perf] settings storage transaction begin");
  const oru::ResultCode begun = transaction_->Begin();
  if (oru::Failed(begun)) ThrowFailed(begun, kBeginLine);
  // Set only after success, so a failed Begin leaves the destructor nothing to undo.
  open_ = true;
}

void SettingsStorageTransaction::Commit() {
  oru::Trace(tracer_, oru::kTraceProgress, "[perf] settings storage transaction commit");
  const oru::ResultCode committed = transaction_->Commit();
  // Throws with open_ still true, so a failed commit is rolled back by the destructor.
  if (oru::Failed(committed)) ThrowFailed(committed, kCommitLine);
  open_ = false;
  // The interface is given up here, so one object serves one transaction; Begin must not be called
  // on it again.
  transaction_.reset();
}

void SettingsStorageTransaction::Rollback() {
  oru::Trace(tracer_, oru::kTraceProgress, "[perf] settings storage transaction rollback");
  // Cleared before the call, so that a rollback is tried once per object whether or not it
  // succeeds.
  open_ = false;
  const oru::ResultCode rolled_back = transaction_->Rollback();
  if (oru::Failed(rolled_back) && rolled_back != oru::kResultInvalidState) {
    ThrowFailed(rolled_back, kRollbackLine);
  }
}

}  // namespace tarvik::settings_manager::detail
