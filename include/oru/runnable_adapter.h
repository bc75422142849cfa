// runnable_adapter.h - oru::detail::RunnableAdapter, a counted IRunnable over a callable.
//
//   oru::objptr_t<oru::IRunnable> run = oru::detail::MakeRunnable([gate] { gate->Run(); });
//
// The adapter answers oru::IRunnable (and id 0) and oru::IRunnableWithResult<void>. Run calls
// the callable and answers 0; an exception that leaves the callable becomes its result code
// without a record (oru::ManageExceptionSilently). The adapter is an oru::Object on the general
// heap, counted in LiveObjectCounter while it lives, so the module that made it stays loaded
// while a timer still holds it.
// Thread safety: Run may be called from any thread, as far as the callable allows; the
// callable is set at creation and never changes.

#pragma once

#include <type_traits>
#include <utility>

#include "oru/catch_all.h"
#include "oru/interface_list.h"
#include "oru/irunnable.h"
#include "oru/object.h"
#include "oru/objptr.h"
#include "oru/service_strategy.h"

namespace oru::detail {

template <class Callable>
class RunnableAdapter : public IRunnableWithResult<void>, public ObjectRootEx<NoServiceStrategy> {
 public:
  using Interfaces = oru::Interfaces<IRunnable, IRunnableWithResult<void>>;

  explicit RunnableAdapter(Callable callable) : callable_(std::move(callable)) {}

  ResultCode Run() noexcept override {
    try {
      callable_();
      return 0;
    }
    ORU_CATCH_ALL_SILENTLY()
  }

 protected:
  ~RunnableAdapter() = default;

 private:
  Callable callable_;
};

// A new adapter over the callable with one reference; throws std::bad_alloc without memory.
template <class Callable>
objptr_t<IRunnable> MakeRunnable(Callable callable) {
  // The general heap, as SimpleObjectFactory::Destroy expects.
  auto* object =
      new Object<RunnableAdapter<std::decay_t<Callable>>, SimpleObjectFactory>(std::move(callable));
  return objptr_t<IRunnable>::attach(static_cast<IRunnable*>(object));
}

}  // namespace oru::detail
