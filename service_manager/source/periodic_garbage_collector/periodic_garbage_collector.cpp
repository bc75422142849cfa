// periodic_garbage_collector.cpp - the collector's registration on the host's timer and its end.

#include "service_manager/source/periodic_garbage_collector/periodic_garbage_collector.h"

#include "helpers/common/exception.h"
#include "oru/catch_all.h"
#include "oru/exceptions.h"
#include "oru/result.h"
#include "oru/trace_stream.h"

namespace tarvik::service_manager {

namespace {

constexpr char kSource[] = "source\\periodic_garbage_collector\\periodic_garbage_collector";
constexpr int32_t kServiceCollectorLine = 48;
constexpr int32_t kModuleCollectorLine = 51;
constexpr int32_t kTimerLine = 53;
constexpr int32_t kSetTimerLine = 57;

// The locator's service of interface I (any key), or CheckResultFailedException with the
// locator's code at the line.
template <class I>
oru::objptr_t<I> Require(oru::IServiceLocator* locator, int32_t line) {
  oru::objptr_t<I> service;
  oru::ResultCode code = locator->GetInterface(I::kIid, 0, service.put_void());
  // A locator that reports success without an answer is broken; do not call through null.
  if (oru::Succeeded(code) && !service) code = oru::kResultUnexpected;
  if (oru::Failed(code)) {
    oru::detail::ThrowAt(oru::CheckResultFailedException({}, code), kSource, line);
  }
  return service;
}

}  // namespace

PeriodicGarbageCollector::PeriodicGarbageCollector(oru::IServiceLocator* locator)
    : ObjectRootEx(locator) {
  const auto services = Require<IGarbageCollector>(locator, kServiceCollectorLine);
  const auto modules = Require<module_manager::IGarbageCollector>(locator, kModuleCollectorLine);
  timer_ = Require<oru::ITimer>(locator, kTimerLine);
  engine_ = GcEngine::Create(services.get(), modules.get());
  const oru::ResultCode set = timer_->SetPeriodic(engine_.get(), kPeriodMs);
  if (oru::Failed(set)) {
    oru::detail::ThrowAt(helpers::Exception(u"Set GC timer", set), kSource, kSetTimerLine);
  }
  // The constructor's own references to the collectors go here; the engine keeps its own.
}

PeriodicGarbageCollector::~PeriodicGarbageCollector() {
  (void)Stop();  // a failure is traced; what the timer still holds it keeps
}

oru::ResultCode PeriodicGarbageCollector::Stop() noexcept {
  try {
    if (!timer_ || !engine_) return oru::kResultNoError;
    const oru::ResultCode cancelled = timer_->CancelAndWait(engine_.get());
    if (oru::Failed(cancelled)) {
      oru::Trace(GetTracer(), oru::kTraceError,
                 "GC timer, CancelAndWait failed: ", oru::trace::Result{cancelled});
      return cancelled;
    }
    oru::Trace(GetTracer(), oru::kTraceProgress, "Periodic garbage collector has been stopped");
    engine_.reset();
    timer_.reset();
    return oru::kResultNoError;
  } catch (...) {
    return oru::ManageObjectException(this);
  }
}

}  // namespace tarvik::service_manager
