// irunnable.h - a piece of work that someone else runs, for example the host timer.
//
// Run is called on the runner's thread; what it returns is the runner's to use or ignore.
// IRunnableWithResult<void> is the same work under the id of a runnable whose result is nothing:
// it adds no operation.

#pragma once

#include "oru/iobject.h"

namespace oru {

struct IRunnable : IObject {
  static constexpr iid_t kIid = 0xe8305a5d;

  [[nodiscard]] virtual ResultCode Run() = 0;

 protected:
  ~IRunnable() = default;
};

template <class Result>
struct IRunnableWithResult;

template <>
struct IRunnableWithResult<void> : IRunnable {
  static constexpr iid_t kIid = 0xff64af8d;

 protected:
  ~IRunnableWithResult() = default;
};

}  // namespace oru
