// gc_engine.cpp - one run of the periodic collection.

#include "service_manager/source/periodic_garbage_collector/gc_engine.h"

#include <new>

#include "oru/std_errors.h"

namespace tarvik::service_manager {

oru::objptr_t<GcEngine> GcEngine::Create(IGarbageCollector* services,
                                         module_manager::IGarbageCollector* modules) {
  GcEngine* engine = new (std::nothrow) GcEngine(services, modules);
  if (!engine) oru::ThrowBadAlloc();
  return oru::objptr_t<GcEngine>(engine);
}

oru::ResultCode GcEngine::Run() noexcept {
  // The timer is the host's: whether it holds the engine for the length of a run is its own
  // affair. The collector may be freed by this very pass and let the engine go with it.
  const oru::objptr_t<GcEngine> self(this);
  (void)services_->FreeUnusedServices();  // a failing pass is simply repeated by the next run
  return modules_->CollectGarbage();
}

}  // namespace tarvik::service_manager
