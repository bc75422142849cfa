// zombie.h - Zombie, the small object through which weak service pointers reach the service
// manager, and which outlives it.
//
// The manager makes one when it is constructed; each weak pointer holds a reference too. Its
// manager pointer (not counted) is set at the end of the manager's initialisation and cleared
// by its shutdown; GetManager then gives none, so a pointer held after the shutdown fails
// cleanly instead of reaching a manager that is going.
// Thread safety: every member may be called from any thread; lock_ guards manager_ (a leaf),
// and GetManager takes its reference before it leaves the lock.
// Ownership: made as oru::Object<Zombie, oru::LocatorObjectFactory> (count 1 at creation);
// keeps the locator, allocator and tracer it was made with.

#pragma once

#include "helpers/common/memory_label.h"
#include "oru/interface_list.h"
#include "oru/iobject.h"
#include "oru/iservice_locator.h"
#include "oru/object.h"
#include "oru/objptr.h"
#include "oru/service_strategy.h"
#include "platform/critical_section.h"
#include "platform/thread_annotations.h"
#include "ulm/iservice_manager.h"

namespace ulm::detail {

class Zombie : public tag<0x5a4f4d42>,  // 'ZOMB'
               public oru::IObject,
               public oru::ObjectRootEx<oru::StoreServiceStrategy> {
 public:
  using Interfaces = oru::Interfaces<oru::IObject>;
  using Self = oru::Object<Zombie, oru::LocatorObjectFactory>;

  explicit Zombie(oru::IServiceLocator* locator) : ObjectRootEx(locator) {}

  void SetManager(ulm::IServiceManager* manager) ORU_EXCLUDES(lock_);
  void ClearManager() ORU_EXCLUDES(lock_);
  // The manager with a new reference, or none.
  [[nodiscard]] oru::objptr_t<ulm::IServiceManager> GetManager() ORU_EXCLUDES(lock_);

 private:
  platform::CriticalSection lock_;
  ulm::IServiceManager* manager_ ORU_GUARDED_BY(lock_) = nullptr;
};

}  // namespace ulm::detail
