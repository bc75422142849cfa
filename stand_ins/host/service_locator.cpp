// service_locator.cpp - the configurable root service locator of the host stand-in.

#include "stand_ins/host/service_locator.h"

#include <algorithm>

#include "oru/catch_all.h"
#include "oru/object.h"
#include "oru/result.h"
#include "oru/service_registry.h"
#include "oru/std_errors.h"

namespace stand_in::host {

// Resolves requests in two phases: GetInterface picks a direct answer under mutex_, or copies the
// registry pointer and the locator list, then leaves the lock and calls out through those copies.
// Members that replace or drop a reference follow the same rule from the other side: the old
// reference moves to a local that outlives the lock. The registry is created under the lock, so
// concurrent first requests share one.
ServiceLocator::ServiceLocator(oru::IAllocator* allocator, oru::ITracer* tracer)
    : allocator_(allocator), tracer_(tracer), missing_code_(oru::kResultInterfaceNotSupported) {}

uint32_t ServiceLocator::AddRef() {
  return ++refs_;
}

uint32_t ServiceLocator::Release() {
  return --refs_;
}

// Interface id 0 gets the IServiceLocator face. The casts matter because the two bases sit at
// different addresses in the object. A refused id clears the output and takes no reference.
oru::ResultCode ServiceLocator::QueryInterface(oru::iid_t iid, void** out) {
  if (!out) return oru::kResultInvalidArgument;
  if (iid == 0 || iid == oru::IServiceLocator::kIid) {
    *out = static_cast<oru::IServiceLocator*>(this);
  } else if (iid == oru::ILocatorRegistration::kIid) {
    *out = static_cast<oru::ILocatorRegistration*>(this);
  } else {
    *out = nullptr;
    return oru::kResultInterfaceNotSupported;
  }
  AddRef();
  return 0;
}

oru::ResultCode ServiceLocator::GetInterface(oru::iid_t iid, oru::service_key_t key, void** out) {
  if (!out) return oru::kResultInvalidArgument;
  *out = nullptr;
  try {
    // Remembers that the id belongs to this object: a withheld allocator leaves the answer null,
    // just like an unknown service, but must not be looked for elsewhere.
    const bool own = iid == oru::IAllocator::kIid || iid == oru::ITracer::kIid;
    oru::objptr_t<oru::IObject> answer;
    oru::objptr_t<oru::IServiceLocator> registry;
    std::vector<oru::objptr_t<oru::IServiceLocator>> locators;
    oru::ResultCode missing;
    {
      platform::MutexLock lock(mutex_);
      missing = missing_code_;
      // These branches come before the registered services, so a service registered under the
      // allocator or tracer id is never found by that id.
      if (iid == oru::IAllocator::kIid) {
        answer = oru::objptr_t<oru::IObject>(allocator_.get());
      } else if (iid == oru::ITracer::kIid) {
        answer = oru::objptr_t<oru::IObject>(tracer_.get());
      } else if (key == 0 && iid == oru::ILocatorRegistration::kIid) {
        answer = oru::objptr_t<oru::IObject>(static_cast<oru::ILocatorRegistration*>(this));
      } else if (key == 0 && iid == oru::IServiceRegistry::kIid) {
        MakeRegistryUnlocked();
        answer = oru::objptr_t<oru::IObject>(registry_.get());
      } else {
        // A zero in the request matches anything, a zero in an entry only a zero request. With
        // entries (A, 1) and (A, 2), asking for A with key 0 gives the first and with key 2 the
        // second.
        const auto it = std::find_if(services_.begin(), services_.end(), [&](const Entry& entry) {
          return (iid == 0 || entry.iid == iid) && (key == 0 || entry.key == key);
        });
        if (it != services_.end()) answer = it->service;
        // With key 0 the registry would answer this request with itself.
        if (!(key == 0 && iid == oru::IServiceLocator::kIid)) registry = registry_locator_;
        locators = locators_;
      }
    }
    // A service that was found ends the search: if its QueryInterface fails, that code goes to the
    // caller and no locator is asked.
    if (answer) return answer->QueryInterface(iid, out);
    if (own) return missing;
    if (registry && oru::Succeeded(registry->GetInterface(iid, key, out))) return 0;
    *out = nullptr;
    oru::ResultCode failure = 0;
    for (const auto& locator : locators) {
      const oru::ResultCode code = locator->GetInterface(iid, key, out);
      // Success with a null output counts as no answer, and the search goes on.
      if (oru::Succeeded(code) && *out) return code;
      *out = nullptr;
      // Locators answering 0x80000001, 0x80000046 and 0x8000004d in turn give 0x80000046.
      if (failure == 0 && oru::Failed(code) && code != oru::kResultInterfaceNotSupported) {
        failure = code;
      }
    }
    return failure != 0 ? failure : missing;
  }
  ORU_CATCH_ALL_SILENTLY()
}

oru::ResultCode ServiceLocator::AddLocator(oru::IServiceLocator* locator) {
  if (!locator) return oru::kResultInvalidArgument;
  try {
    oru::objptr_t<oru::IServiceLocator> held(locator);
    platform::MutexLock lock(mutex_);
    const auto same = [&](const auto& added) { return added.get() == locator; };
    if (std::any_of(locators_.begin(), locators_.end(), same)) return oru::kResultFound;
    locators_.push_back(std::move(held));
    return 0;
  }
  ORU_CATCH_ALL_SILENTLY()
}

// A GetInterface already past its locked part works on its own copy of the list and may still call
// the locator after this returns.
oru::ResultCode ServiceLocator::RemoveLocator(oru::IServiceLocator* locator) {
  if (!locator) return oru::kResultInvalidArgument;
  oru::objptr_t<oru::IServiceLocator> removed;  // released after the lock is left
  platform::MutexLock lock(mutex_);
  const auto same = [&](const auto& added) { return added.get() == locator; };
  const auto found = std::find_if(locators_.begin(), locators_.end(), same);
  if (found == locators_.end()) return oru::kResultNotFound;
  removed = std::move(*found);
  locators_.erase(found);
  return 0;
}

size_t ServiceLocator::LocatorCount() const {
  platform::MutexLock lock(mutex_);
  return locators_.size();
}

void ServiceLocator::SetAllocator(oru::IAllocator* allocator) {
  oru::objptr_t<oru::IAllocator> replacement(allocator);
  platform::MutexLock lock(mutex_);
  allocator_.swap(replacement);
}

void ServiceLocator::SetTracer(oru::ITracer* tracer) {
  oru::objptr_t<oru::ITracer> replacement(tracer);
  platform::MutexLock lock(mutex_);
  tracer_.swap(replacement);
}

void ServiceLocator::SetMissingCode(oru::ResultCode code) {
  platform::MutexLock lock(mutex_);
  missing_code_ = code;
}

void ServiceLocator::RegisterService(oru::iid_t iid, oru::service_key_t key,
                                     oru::IObject* service) {
  Entry entry{iid, key, oru::objptr_t<oru::IObject>(service)};
  platform::MutexLock lock(mutex_);
  services_.push_back(std::move(entry));
}

// Key 0 is compared literally here, unlike in a request: it drops the entries registered under 0
// and leaves the others.
void ServiceLocator::UnregisterService(oru::service_key_t key) {
  std::vector<Entry> dropped;
  {
    platform::MutexLock lock(mutex_);
    // The partition must be stable because GetInterface takes the first match in registration
    // order.
    const auto first = std::stable_partition(services_.begin(), services_.end(),
                                             [&](const Entry& entry) { return entry.key != key; });
    dropped.assign(std::make_move_iterator(first), std::make_move_iterator(services_.end()));
    services_.erase(first, services_.end());
  }
  // `dropped` releases the services here, outside the lock.
}

void ServiceLocator::MakeRegistryUnlocked() {
  if (registry_) return;
  oru::Object<oru::ServiceRegistry, oru::SimpleObjectFactory>* made = nullptr;
  // On failure both pointers stay null, so the next request tries again.
  if (oru::Failed(oru::SimpleObjectFactory::CreateObject<oru::ServiceRegistry>(&made))) {
    oru::ThrowBadAlloc();
  }
  registry_ = oru::objptr_t<oru::IServiceRegistry>::attach(made);
  registry_locator_ = oru::objptr_t<oru::IServiceLocator>(made);
}

}  // namespace stand_in::host
