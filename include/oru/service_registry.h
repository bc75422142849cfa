// service_registry.h - oru::ServiceRegistry, an in-process registry of service objects that is
// also a service locator over them.
//
// Entries {interface id, service key, object} are kept sorted by interface id, then key (both
// unsigned); no two entries share an (interface id, key), and all entries of one key come from
// one RegisterService call. GetInterface with key 0 finds the entry of the smallest key for the
// interface id; with any other key the exact entry. With key 0, IServiceRegistry and
// IServiceLocator are answered by the registry itself. Every failure is a result code; nothing
// is traced (a registry has no tracer).
//
// Built as oru::Object<ServiceRegistry, oru::SimpleObjectFactory> (or a class derived from it):
// QueryInterface answers id 0 and IServiceRegistry with the registry part, IServiceLocator with
// the locator part.
//
// Thread safety: every member may be called from any thread. lock_ guards entries_.
// GetInterface calls the found object's QueryInterface while it holds lock_, so a registered
// object must not call back into the same registry from its QueryInterface. Objects are
// released only after lock_ is left.
// Ownership: one reference to the object per entry, until it is unregistered, the registry is
// cleared or the registry goes.

#pragma once

#include "oru/interface_list.h"
#include "oru/iservice_locator.h"
#include "oru/iservice_registry.h"
#include "oru/objptr.h"
#include "oru/service_strategy.h"
#include "oru/types/vector.h"
#include "platform/critical_section.h"
#include "platform/thread_annotations.h"

namespace oru {

class ServiceRegistry : public IServiceRegistry,
                        public IServiceLocator,
                        public ObjectRootEx<NoServiceStrategy> {
 public:
  using Interfaces = oru::Interfaces<IServiceRegistry, IServiceLocator>;

  ServiceRegistry() = default;
  ServiceRegistry(const ServiceRegistry&) = delete;
  ServiceRegistry& operator=(const ServiceRegistry&) = delete;

  // The registered object's answer, or 0x80000001 with *out untouched when nothing fits.
  ResultCode GetInterface(iid_t iid, service_key_t key, void** out) override;
  // 0x80000067 when the key has entries already; an empty list registers nothing.
  ResultCode RegisterService(service_key_t key, const types::vector_t<iid_t>& iids,
                             IObject* object) override;
  // 0 when entries of the key were removed, 1 when there were none.
  ResultCode UnregisterService(service_key_t key) override;

  // Removes every entry; the objects are released after the lock is left.
  void Clear() noexcept;

 protected:
  ~ServiceRegistry();

 private:
  struct Entry {
    iid_t iid;
    service_key_t key;
    objptr_t<IObject> object;
  };
  using Entries = types::vector_t<Entry>;

  // The first entry not ordered before (iid, key); lock_ must be held.
  Entries::iterator LowerBoundUnlocked(iid_t iid, service_key_t key) ORU_REQUIRES(lock_);
  bool HasKeyUnlocked(service_key_t key) const ORU_REQUIRES(lock_);

  platform::CriticalSection lock_;
  Entries entries_ ORU_GUARDED_BY(lock_);
};

}  // namespace oru
