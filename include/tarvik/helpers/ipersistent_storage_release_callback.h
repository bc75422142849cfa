// ipersistent_storage_release_callback.h - how the owner of a persistent storage learns that
// every outside reference is gone.
//
// The persistent storage adapter calls OnPersistentStorageRelease on the releasing thread when
// its count has fallen to 1, which is the reference the owner keeps for reuse; the owner then
// usually releases that reference. The result is the owner's report and is not acted on.
// Thread safety: the owner guards its own state; the call may come from any thread.

#pragma once

#include "oru/iobject.h"

namespace tarvik::helpers {

struct IPersistentStorageReleaseCallback : oru::IObject {
  static constexpr oru::iid_t kIid = 0x85781c95;

  [[nodiscard]] virtual oru::ResultCode OnPersistentStorageRelease() = 0;

 protected:
  ~IPersistentStorageReleaseCallback() = default;
};

}  // namespace tarvik::helpers
