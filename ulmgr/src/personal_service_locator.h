// personal_service_locator.h - PersonalServiceLocator, the service locator that one service is
// created with: its tracer, its persistent storage and data, its dependencies, and the host's
// locator for everything else.
//
// GetInterface answers oru::ITracer with the service's tracer (the host's, or a PrefixTracer
// with the service's prefix and a tab) and oru::IPersistentStorage and tarvik::facade::
// IPersistentData with the service's own, from the persistent manager (0x80000042 without one),
// whatever the key. The storage is opened once and cached until the service lets go of it (the
// storage tells the locator through IPersistentStorageReleaseCallback); data objects are new per
// request. Any other interface comes from the dependency table (first row with the interface id
// and, unless the key asked for is 0, the key), else from the host's locator: with a key as
// asked; with key 0 the configured services that offer the interface decide, a declared
// dependency first, then the one provider, and two or more providers of an interface not on the
// tolerated list fail with 0x86440001 (traced). GetInterface lets one kind of exception out: the
// tarvik::helpers::NamedObjectError of a failing persistent storage or data request reaches the
// caller, also in another module.
//
// Thread safety: every member may be called from any thread. lock_ guards the cached storage;
// the persistent manager is called under it (the storage adapter's own lock comes after it),
// and the cached storage is released after it is left. Everything else is fixed at
// construction.
// Ownership: counted (count 0 until the creator's first AddRef), on the general heap; holds the
// host's locator, the tracer, the service configuration, the persistent manager, the cached
// storage and the objects of the dependency table. The cached storage holds the locator in turn
// (as its release callback) until the service releases the storage.

#pragma once

#include <cstdint>

#include "helpers/common/memory_label.h"
#include "oru/ipersistent_storage.h"
#include "oru/iservice_locator.h"
#include "oru/itracer.h"
#include "oru/objptr.h"
#include "oru/service_strategy.h"
#include "oru/simple_object_base.h"
#include "oru/types/basic_string.h"
#include "oru/types/vector.h"
#include "platform/critical_section.h"
#include "platform/thread_annotations.h"
#include "tarvik/config/iservice_config.h"
#include "tarvik/helpers/ipersistent_storage_release_callback.h"
#include "tarvik/service_manager/ipersonal_service_locator_factory.h"
#include "tarvik/service_manager/service_id.h"
#include "ulmgr/src/ipersistent_manager.h"

namespace ulm::detail {

class PersonalServiceLocator final
    : public tag<0x5053534c>,  // 'PSSL'
      public oru::SimpleObjectBase<oru::NoServiceStrategy, oru::IServiceLocator,
                                   tarvik::helpers::IPersistentStorageReleaseCallback> {
 public:
  using DependencyTable = oru::types::vector_t<tarvik::service_manager::DependencyEntry>;
  using KeyList = oru::types::vector_t<uint32_t>;

  // A new locator with one reference in *out. The host's locator must give the service
  // configuration (tarvik::config::IServiceConfig, key 0): otherwise its code, and nothing is
  // made. The persistent manager may be null; 0x80000046 for a null host, tracer or out.
  [[nodiscard]] static oru::ResultCode Create(oru::IServiceLocator* host, oru::ITracer* host_tracer,
                                              const oru::types::string_t& tracer_prefix,
                                              const tarvik::service_manager::ServiceId& id,
                                              IPersistentManager* persistent_manager,
                                              const DependencyTable& dependencies,
                                              const KeyList& dependency_keys,
                                              oru::IServiceLocator** out);

  oru::ResultCode GetInterface(oru::iid_t iid, oru::service_key_t key, void** out) override;
  oru::ResultCode OnPersistentStorageRelease() noexcept override;

  // Whether two or more services may offer the interface without the request being ambiguous:
  // the host's base services.
  [[nodiscard]] static bool IsAmbiguityTolerated(oru::iid_t iid) noexcept;

 private:
  PersonalServiceLocator(oru::IServiceLocator* host, oru::objptr_t<oru::ITracer> tracer,
                         oru::objptr_t<tarvik::config::IServiceConfig> config,
                         IPersistentManager* persistent_manager,
                         const tarvik::service_manager::ServiceId& id,
                         const DependencyTable& dependencies, const KeyList& dependency_keys);
  ~PersonalServiceLocator() override = default;

  [[nodiscard]] oru::ResultCode GetPersistentStorage(void** out) ORU_EXCLUDES(lock_);
  [[nodiscard]] oru::ResultCode GetPersistentData(void** out);
  // The answer of the first matching row of the dependency table, or 0x80000001.
  [[nodiscard]] oru::ResultCode FindDependency(oru::iid_t iid, oru::service_key_t key,
                                               void** out) const;
  // The first candidate, in the configuration's order, that is a declared dependency, or 0.
  [[nodiscard]] oru::service_key_t PickDeclaredDependency(const KeyList& candidates) const;
  void TraceAmbiguity(oru::iid_t iid, const KeyList& candidates) const;

  const oru::objptr_t<oru::IServiceLocator> parent_;
  const oru::objptr_t<oru::ITracer> tracer_;
  const oru::objptr_t<tarvik::config::IServiceConfig> config_;
  const oru::objptr_t<IPersistentManager> persistent_manager_;
  platform::CriticalSection lock_;
  oru::objptr_t<oru::IPersistentStorage> storage_ ORU_GUARDED_BY(lock_);
  const oru::service_key_t key_;
  const oru::types::wstring_t name_;
  const KeyList dependency_keys_;
  const DependencyTable dependencies_;
};

}  // namespace ulm::detail
