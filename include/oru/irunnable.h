// irunnable.h - a piece of work that someone else runs, for example the host timer.
//
// Run is called on the runner's thread; what it returns is the runner's to use or ignore.

#pragma once

#include "oru/iobject.h"

namespace oru {

struct IRunnable : IObject {
  static constexpr iid_t kIid = 0xe8305a5d;

  [[nodiscard]] virtual ResultCode Run() = 0;

 protected:
  ~IRunnable() = default;
};

}  // namespace oru
