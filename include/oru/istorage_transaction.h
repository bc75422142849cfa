// istorage_transaction.h - the transaction of a storage object (the key-value database answers it).
//
// A transaction belongs to the object, not to a thread: between Begin and Commit or Rollback,
// every change made through the object by any thread is part of it. Begin while one is open
// answers 0x8000006a, and so do Commit and Rollback when none is open. A failed Commit leaves
// nothing half written: the changes either stay pending (Rollback or Commit may follow) or are
// rolled back, in which case the transaction is over.

#pragma once

#include "oru/iobject.h"

namespace oru {

struct IStorageTransaction : IObject {
  static constexpr iid_t kIid = 0x8d5109f6;

  [[nodiscard]] virtual ResultCode Begin() = 0;
  [[nodiscard]] virtual ResultCode Commit() = 0;
  [[nodiscard]] virtual ResultCode Rollback() = 0;

 protected:
  ~IStorageTransaction() = default;
};

}  // namespace oru
