// storage_transaction.cpp - beginning and committing the persistent storage's transaction.

#include "ulmgr/src/storage_transaction.h"

#include "oru/exceptions.h"
#include "oru/query_interface_cast.h"
#include "oru/result.h"
#include "oru/trace_stream.h"

namespace ulm::detail {

namespace {

constexpr char kSource[] = "ulmgr_impl";
// These two are passed to ThrowAt as the line of a failed Begin or Commit. They are fixed values,
// so moving code does not change what is reported.
constexpr int32_t kBeginLine = 78;
constexpr int32_t kCommitLine = 93;

void CheckResult(oru::ResultCode code, int32_t line) {
  if (oru::Failed(code)) {
    oru::detail::ThrowAt(oru::CheckResultFailedException({}, code), kSource, line);
  }
}

}  // namespace

StorageTransaction::StorageTransaction(kvs::KeyValueDatabase* storage, oru::ITracer* tracer)
    : transaction_(oru::query_interface_cast<oru::IStorageTransaction>(storage)), tracer_(tracer) {
  // A failed cast stops construction here, which is why Begin and Commit use transaction_ without
  // a null check.
  if (!transaction_) {
    throw oru::BadQueryInterfaceException(
        oru::detail::kQueryInterfaceCastSource, oru::detail::kQueryInterfaceCastLine,
        u"oru::query_interface_cast", oru::kResultInvalidArgument);
  }
}

void StorageTransaction::Begin() {
  uint32_t expected = 0;
  // The flag goes from 0 to 1 before the storage is called, so a second caller finds 1 and leaves
  // without waiting for that call.
  if (!started_.compare_exchange_strong(expected, 1)) {
    oru::Trace(tracer_, oru::kTraceDetail, "[perf] Persistent storage transaction already started");
    return;
  }
  oru::Trace(tracer_, oru::kTraceParameter, "[perf] Begin persistent storage transaction");
  const oru::ResultCode code = transaction_->Begin();
  // A transaction that did not begin is not marked begun, so the next Begin asks again.
  if (oru::Failed(code)) started_.store(0);
  // This throws, so it has to follow the reset of the flag.
  CheckResult(code, kBeginLine);
}

void StorageTransaction::Commit() {
  // Reading and clearing are one step, so of two concurrent Commits only one reaches the storage.
  // The flag is already 0 if that commit fails: a repeated Commit then returns at once until
  // another Begin succeeds.
  if (started_.exchange(0) == 0) return;
  oru::Trace(tracer_, oru::kTraceParameter, "[perf] Commit persistent storage transaction");
  CheckResult(transaction_->Commit(), kCommitLine);
}

}  // namespace ulm::detail
