// weak_ptr_impl.h - WeakPtrImpl, a weak service pointer: it reaches a service through the
// service manager without keeping the service's instance alive.
//
// Made by the service manager's CreateWeakPtr, which hands it the zombie, the interface id, the
// service key and whether the service was pinned for it. Lock hands out the instance that the
// pointer saw last while that one lives; once the collection or an update has given it up, the
// pointer asks the manager (through the zombie) again and binds to the record of the instance it
// gets. Binding shares only the record's link block, never the instance. After the manager's
// shutdown the zombie gives no manager and Lock answers 0x8000006a; the pointer still works as
// an object. A pinned pointer unpins the service when it goes.
//
// Thread safety: one pointer is used by one thread at a time; its own fields are not locked.
// The link's fields (back pointer, ring, last access) are read and changed under the link's
// lock, and the instance is queried under it, so that the collection (which takes that lock
// before it gives an instance up) sees the reference handed out.
// Ownership: made as oru::Object<WeakPtrImpl, oru::LocatorObjectFactory> on the host's locator;
// holds the zombie, one share of the link it is bound to, and the host's locator, allocator and
// tracer. The tick source of the last-access time is the database's; it must outlive the
// records the pointer binds to, as the database requires of it anyway.

#pragma once

#include "helpers/common/memory_label.h"
#include "helpers/common/tick_source.h"
#include "oru/interface_list.h"
#include "oru/iservice_locator.h"
#include "oru/iweak_service_ptr.h"
#include "oru/object.h"
#include "oru/objptr.h"
#include "oru/service_strategy.h"
#include "ulm/iservice_manager.h"
#include "ulmgr/src/live_service.h"
#include "ulmgr/src/zombie.h"

namespace ulm::detail {

class WeakPtrImpl : public tag<0x57505452>,  // 'WPTR'
                    public oru::IWeakServicePtr,
                    public oru::ObjectRootEx<oru::StoreServiceStrategy> {
 public:
  using Interfaces = oru::Interfaces<oru::IWeakServicePtr>;
  using Self = oru::Object<WeakPtrImpl, oru::LocatorObjectFactory>;

  explicit WeakPtrImpl(oru::IServiceLocator* locator) : ObjectRootEx(locator) {}
  WeakPtrImpl(const WeakPtrImpl&) = delete;
  WeakPtrImpl& operator=(const WeakPtrImpl&) = delete;
  // Unpins a pinned service through the manager (or traces that there is none any more), then
  // unbinds.
  ~WeakPtrImpl();

  // Once, by CreateWeakPtr, before the pointer is handed out.
  void Attach(Zombie::Self* zombie, oru::iid_t iid, oru::service_key_t key, bool pinned) noexcept;

  // oru::IWeakServicePtr: the instance queried for the pointer's interface id into *out.
  oru::ResultCode Lock(void** out) override;

  // The zombie's manager with a new reference, or none.
  [[nodiscard]] oru::objptr_t<ulm::IServiceManager> GetManager() const;

  // For tests: whether the pointer is bound to a link now.
  bool IsBound() const noexcept { return link_ != nullptr; }

 private:
  // Leaves the link's ring and drops the pointer's share of it.
  void Unbind() noexcept;

  WeakRingHook hook_;
  oru::objptr_t<Zombie::Self> zombie_;
  oru::iid_t iid_ = 0;
  oru::service_key_t key_ = 0;
  LiveServiceLink* link_ = nullptr;
  const tarvik::helpers::TickSource* ticks_ = nullptr;
  bool pinned_ = false;
};

}  // namespace ulm::detail
