// ishutdown.h - oru::IShutdown, the orderly end of an object's work before its last release.
//
// Shutdown ends what the object runs and releases what it holds of other objects; the object
// still answers its interfaces afterwards. What a second call answers is the object's own
// (the service manager answers 0x80000067).
// Thread safety: the implementer's; callers call it once, from one thread.

#pragma once

#include "oru/iobject.h"

namespace oru {

struct IShutdown : IObject {
  static constexpr iid_t kIid = 0xfe614bf3;

  [[nodiscard]] virtual ResultCode Shutdown() = 0;

 protected:
  ~IShutdown() = default;
};

}  // namespace oru
