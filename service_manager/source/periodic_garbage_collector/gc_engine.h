// gc_engine.h - GcEngine, the runnable that the periodic garbage collector puts on the host's
// timer: one collection of unused services, then one of idle modules.
//
// Run asks the service manager to free its unused services and then the module manager to unload
// idle modules, in this order, so that the module usages that the first pass ends are gone when
// the second looks at the libraries. The first result is ignored; the second is Run's answer to
// the timer. A run keeps the engine alive until it ends, also when the engine's last outside
// holder lets it go inside the run.
// Built on oru::SimpleObjectBase (general heap, count 0 until the creator's first AddRef).
// Thread safety: Run is called by the timer, one run at a time; it takes no lock of its own (the
// collectors lock themselves).
// Ownership: one reference to each collector, released when the engine goes.

#pragma once

#include "oru/irunnable.h"
#include "oru/objptr.h"
#include "oru/service_strategy.h"
#include "oru/simple_object_base.h"
#include "tarvik/service_manager/igarbage_collector.h"
#include "tarvik/service_manager/module_manager/igarbage_collector.h"

namespace tarvik::service_manager {

class GcEngine final : public oru::SimpleObjectBase<oru::NoServiceStrategy, oru::IRunnable> {
 public:
  // A new engine over the two collectors, with one reference; throws std::bad_alloc.
  static oru::objptr_t<GcEngine> Create(IGarbageCollector* services,
                                        module_manager::IGarbageCollector* modules);

  oru::ResultCode Run() noexcept override;

 private:
  GcEngine(IGarbageCollector* services, module_manager::IGarbageCollector* modules) noexcept
      : services_(services), modules_(modules) {}

  const oru::objptr_t<IGarbageCollector> services_;
  const oru::objptr_t<module_manager::IGarbageCollector> modules_;
};

}  // namespace tarvik::service_manager
