// personal_persistent_manager.h - PersonalPersistentManager, where each service's persistent
// storage and persistent data come from: one key-value database of the service manager.
//
// A service's persistent storage is the child node of the key-value storage adapter named after
// the service (made when absent), handed out in a new PersistentStorageAdapter that tells the
// release callback (may be null) when only one reference is left. Its persistent data is a new
// PersonalPersistentData over the database for the service's name. Failures are codes; each is
// traced through the manager's tracer.
// Thread safety: every member may be called from any thread (the adapter and the database lock
// themselves).
// Ownership: counted (count 0 until the creator's first AddRef), on the general heap; holds the
// host's locator, its allocator and tracer, the database and the adapter.

#pragma once

#include "kvs/key_value_database.h"
#include "oru/istorage.h"
#include "oru/objptr.h"
#include "oru/service_strategy.h"
#include "oru/simple_object_base.h"
#include "ulmgr/src/ipersistent_manager.h"

namespace ulm::detail {

class PersonalPersistentManager final
    : public oru::SimpleObjectBase<oru::StoreServiceStrategy, IPersistentManager> {
 public:
  // A new manager (referenced) over the database and its storage adapter; throws when the host's
  // locator gives no allocator or tracer.
  [[nodiscard]] static oru::objptr_t<IPersistentManager> Create(oru::IServiceLocator* host,
                                                                kvs::KeyValueDatabase* database,
                                                                oru::IStorage* adapter);

  oru::ResultCode GetPersistentStorage(const oru::types::wstring_t& name,
                                       tarvik::helpers::IPersistentStorageReleaseCallback* callback,
                                       oru::IPersistentStorage** out) noexcept override;
  oru::ResultCode GetPersistentData(const oru::types::wstring_t& name,
                                    tarvik::facade::IPersistentData** out) noexcept override;

 private:
  PersonalPersistentManager(oru::IServiceLocator* host, kvs::KeyValueDatabase* database,
                            oru::IStorage* adapter);
  ~PersonalPersistentManager() override = default;

  const oru::objptr_t<kvs::KeyValueDatabase> database_;
  const oru::objptr_t<oru::IStorage> adapter_;
};

}  // namespace ulm::detail
