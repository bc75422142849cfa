// service_locator.cpp - the configurable root service locator of the host stand-in.

#include "stand_ins/host/service_locator.h"

#include <algorithm>

#include "oru/result.h"

namespace stand_in::host {

ServiceLocator::ServiceLocator(oru::IAllocator* allocator, oru::ITracer* tracer)
    : allocator_(allocator), tracer_(tracer), missing_code_(oru::kResultInterfaceNotSupported) {}

uint32_t ServiceLocator::AddRef() {
  return ++refs_;
}

uint32_t ServiceLocator::Release() {
  return --refs_;
}

oru::ResultCode ServiceLocator::QueryInterface(oru::iid_t iid, void** out) {
  if (!out) return oru::kResultInvalidArgument;
  if (iid == 0 || iid == oru::IServiceLocator::kIid) {
    *out = static_cast<oru::IServiceLocator*>(this);
    AddRef();
    return 0;
  }
  *out = nullptr;
  return oru::kResultInterfaceNotSupported;
}

oru::ResultCode ServiceLocator::GetInterface(oru::iid_t iid, oru::service_key_t key, void** out) {
  if (!out) return oru::kResultInvalidArgument;
  *out = nullptr;
  oru::objptr_t<oru::IObject> answer;
  oru::ResultCode missing;
  {
    platform::MutexLock lock(mutex_);
    missing = missing_code_;
    if (iid == oru::IAllocator::kIid) {
      answer = oru::objptr_t<oru::IObject>(allocator_.get());
    } else if (iid == oru::ITracer::kIid) {
      answer = oru::objptr_t<oru::IObject>(tracer_.get());
    } else {
      const auto it = std::find_if(services_.begin(), services_.end(), [&](const Entry& entry) {
        return (iid == 0 || entry.iid == iid) && (key == 0 || entry.key == key);
      });
      if (it != services_.end()) answer = it->service;
    }
  }
  if (!answer) return missing;
  return answer->QueryInterface(iid, out);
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

void ServiceLocator::UnregisterService(oru::service_key_t key) {
  std::vector<Entry> dropped;
  {
    platform::MutexLock lock(mutex_);
    const auto first = std::stable_partition(services_.begin(), services_.end(),
                                             [&](const Entry& entry) { return entry.key != key; });
    dropped.assign(std::make_move_iterator(first), std::make_move_iterator(services_.end()));
    services_.erase(first, services_.end());
  }
  // `dropped` releases the services here, outside the lock.
}

}  // namespace stand_in::host
