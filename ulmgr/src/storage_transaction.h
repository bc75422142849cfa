// storage_transaction.h - StorageTransaction, the service manager's one transaction over the
// key-value storage of the persistent data.
//
// Begin begins the storage's transaction once: a second Begin only traces that it has begun
// already; a Begin that fails leaves it not begun, so a later Begin tries again. Commit ends
// the transaction that Begin began (nothing to do when none was begun). Failures throw
// oru::CheckResultFailedException with the storage's code.
// Thread safety: Begin and Commit may be called from any thread; the started flag is
// interlocked, so two concurrent Begins begin the storage's transaction once.
// Ownership: holds the storage's oru::IStorageTransaction and the manager's tracer.

#pragma once

#include <atomic>
#include <cstdint>

#include "kvs/key_value_database.h"
#include "oru/istorage_transaction.h"
#include "oru/itracer.h"
#include "oru/objptr.h"

namespace ulm::detail {

class StorageTransaction {
 public:
  // Throws oru::BadQueryInterfaceException when the storage has no oru::IStorageTransaction.
  StorageTransaction(kvs::KeyValueDatabase* storage, oru::ITracer* tracer);
  StorageTransaction(const StorageTransaction&) = delete;
  StorageTransaction& operator=(const StorageTransaction&) = delete;

  void Begin();
  void Commit();

 private:
  // Released in this order: the tracer, then the transaction.
  oru::objptr_t<oru::IStorageTransaction> transaction_;
  std::atomic<uint32_t> started_{0};
  oru::objptr_t<oru::ITracer> tracer_;
};

}  // namespace ulm::detail
