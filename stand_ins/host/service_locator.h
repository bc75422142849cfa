// service_locator.h - the host's root service locator as tests and the demo host configure it.
//
// Answers IAllocator with the allocator it was given and ITracer with the tracer it was given,
// whatever the service key; either may be withheld (null), and then the request fails with the
// missing-service code (0x80000001 unless set otherwise). With service key 0 it answers
// oru::ILocatorRegistration with itself and oru::IServiceRegistry with the host's service
// registry (an oru::ServiceRegistry made on first use). Any other request goes, in this order,
// to the services registered with RegisterService (the first one registered under that
// interface id, and under that service key unless the key asked for is 0; interface id 0 with a
// key names that service's default interface; the answer is the service's own QueryInterface),
// to the objects registered in the host's service registry, and to the locators added with
// AddLocator, in the order they were added. The first answer wins. When none answers, the result
// is the first failure of an added locator other than 0x80000001 (a service that exists but
// could not be made), else the missing-service code.
//
// AddLocator refuses a locator that is added already (0x8000004d), RemoveLocator one that is not
// (0x8000004c); null is 0x80000046.
//
// Thread safety: every member may be called from any thread; mutex_ guards the configuration,
// and no service, registry or added locator is called while it is held, so an added locator may
// ask this one again.
// Ownership: holds one reference to its allocator, its tracer, each registered service, the
// host's registry and each added locator. Reference counted like any framework object, but
// never deletes itself: tests keep it on the stack (or as a member) and must outlive whatever
// was created with it. A locator added over an object that holds this one is a cycle that only
// RemoveLocator (or this locator's end) breaks.

#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "oru/iallocator.h"
#include "oru/ilocator_registration.h"
#include "oru/iservice_locator.h"
#include "oru/iservice_registry.h"
#include "oru/itracer.h"
#include "oru/objptr.h"
#include "platform/mutex.h"
#include "platform/thread_annotations.h"

namespace stand_in::host {

class ServiceLocator final : public oru::IServiceLocator, public oru::ILocatorRegistration {
 public:
  explicit ServiceLocator(oru::IAllocator* allocator = nullptr, oru::ITracer* tracer = nullptr);
  ServiceLocator(const ServiceLocator&) = delete;
  ServiceLocator& operator=(const ServiceLocator&) = delete;
  ~ServiceLocator() = default;

  uint32_t AddRef() override;
  uint32_t Release() override;
  oru::ResultCode QueryInterface(oru::iid_t iid, void** out) override;
  oru::ResultCode GetInterface(oru::iid_t iid, oru::service_key_t key, void** out) override;

  oru::ResultCode AddLocator(oru::IServiceLocator* locator) override;
  oru::ResultCode RemoveLocator(oru::IServiceLocator* locator) override;

  // Null withholds the allocator or the tracer.
  void SetAllocator(oru::IAllocator* allocator);
  void SetTracer(oru::ITracer* tracer);
  // The answer to a request that nothing here can serve.
  void SetMissingCode(oru::ResultCode code);

  // The object answers requests for iid (and for id 0) under the key.
  void RegisterService(oru::iid_t iid, oru::service_key_t key, oru::IObject* service);
  // Drops every registration under the key.
  void UnregisterService(oru::service_key_t key);

  uint32_t RefCount() const { return refs_.load(); }
  size_t LocatorCount() const;

 private:
  struct Entry {
    oru::iid_t iid;
    oru::service_key_t key;
    oru::objptr_t<oru::IObject> service;
  };

  // Makes the host's registry on first use; throws std::bad_alloc.
  void MakeRegistryUnlocked() ORU_REQUIRES(mutex_);

  std::atomic<uint32_t> refs_{1};
  mutable platform::Mutex mutex_;
  oru::objptr_t<oru::IAllocator> allocator_ ORU_GUARDED_BY(mutex_);
  oru::objptr_t<oru::ITracer> tracer_ ORU_GUARDED_BY(mutex_);
  oru::ResultCode missing_code_ ORU_GUARDED_BY(mutex_);
  std::vector<Entry> services_ ORU_GUARDED_BY(mutex_);
  // The host's registry through its two faces, both referenced; null until first use.
  oru::objptr_t<oru::IServiceRegistry> registry_ ORU_GUARDED_BY(mutex_);
  oru::objptr_t<oru::IServiceLocator> registry_locator_ ORU_GUARDED_BY(mutex_);
  std::vector<oru::objptr_t<oru::IServiceLocator>> locators_ ORU_GUARDED_BY(mutex_);
};

}  // namespace stand_in::host
