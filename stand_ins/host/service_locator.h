// service_locator.h - the host's root service locator as tests and the demo host configure it.
//
// Answers IAllocator with the allocator it was given and ITracer with the tracer it was given,
// whatever the service key; either may be withheld (null), and then the request fails with the
// missing-service code (0x80000001 unless set otherwise). Any other request goes to the services
// registered with RegisterService: the first one registered under that interface id, and under
// that service key unless the key asked for is 0; interface id 0 with a key names that service's
// default interface. The answer is the service object's own QueryInterface.
//
// Thread safety: every member may be called from any thread; mutex_ guards the configuration,
// and no service is called while it is held.
// Ownership: holds one reference to its allocator, its tracer and each registered service.
// Reference counted like any framework object, but never deletes itself: tests keep it on the
// stack (or as a member) and must outlive whatever was created with it.

#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "oru/iallocator.h"
#include "oru/iservice_locator.h"
#include "oru/itracer.h"
#include "oru/objptr.h"
#include "platform/mutex.h"
#include "platform/thread_annotations.h"

namespace stand_in::host {

class ServiceLocator final : public oru::IServiceLocator {
 public:
  explicit ServiceLocator(oru::IAllocator* allocator = nullptr, oru::ITracer* tracer = nullptr);
  ServiceLocator(const ServiceLocator&) = delete;
  ServiceLocator& operator=(const ServiceLocator&) = delete;
  ~ServiceLocator() = default;

  uint32_t AddRef() override;
  uint32_t Release() override;
  oru::ResultCode QueryInterface(oru::iid_t iid, void** out) override;
  oru::ResultCode GetInterface(oru::iid_t iid, oru::service_key_t key, void** out) override;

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

 private:
  struct Entry {
    oru::iid_t iid;
    oru::service_key_t key;
    oru::objptr_t<oru::IObject> service;
  };

  std::atomic<uint32_t> refs_{1};
  mutable platform::Mutex mutex_;
  oru::objptr_t<oru::IAllocator> allocator_ ORU_GUARDED_BY(mutex_);
  oru::objptr_t<oru::ITracer> tracer_ ORU_GUARDED_BY(mutex_);
  oru::ResultCode missing_code_ ORU_GUARDED_BY(mutex_);
  std::vector<Entry> services_ ORU_GUARDED_BY(mutex_);
};

}  // namespace stand_in::host
