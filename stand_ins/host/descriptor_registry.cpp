// descriptor_registry.cpp - the host's descriptor registry over a map guarded by one mutex.

#include "stand_ins/host/descriptor_registry.h"

#include "oru/result.h"

namespace stand_in::host {

uint32_t DescriptorRegistry::AddRef() {
  return ++refs_;
}

// Reaching 0 has no effect beyond the number returned: the object's lifetime belongs to whoever
// declared it, and the count lets tests compare references through RefCount.
uint32_t DescriptorRegistry::Release() {
  return --refs_;
}

oru::ResultCode DescriptorRegistry::QueryInterface(oru::iid_t iid, void** out) {
  if (!out) return oru::kResultInvalidArgument;
  // Interface id 0 is answered with the same pointer as the registry's own id.
  if (iid == 0 || iid == oru::IDescriptorRegistry::kIid) {
    *out = static_cast<oru::IDescriptorRegistry*>(this);
    // The pointer handed out carries its own reference, which the caller gives back with Release.
    AddRef();
    return oru::kResultNoError;
  }
  *out = nullptr;
  return oru::kResultInterfaceNotSupported;
}

oru::ResultCode DescriptorRegistry::GetDescriptor(uint32_t serid,
                                                  const oru::SerObjDescriptor** out) {
  if (!out) return oru::kResultInvalidArgument;
  platform::MutexLock lock(mutex_);
  const auto found = descriptors_.find(serid);
  if (found == descriptors_.end()) return oru::kResultNotFound;
  *out = found->second;
  return oru::kResultNoError;
}

oru::ResultCode DescriptorRegistry::Register(const oru::SerObjDescriptor* descriptor) {
  if (!descriptor) return oru::kResultInvalidArgument;
  platform::MutexLock lock(mutex_);
  // emplace leaves an existing entry alone and returns it, so one lookup settles all cases: a new
  // serid is added, the same pointer again succeeds, another pointer is refused and the first
  // stays. Pointers are compared, not contents, so an equal copy at another address counts as
  // different.
  const auto [at, added] = descriptors_.emplace(descriptor->serid, descriptor);
  if (!added && at->second != descriptor) return oru::kResultFound;
  return oru::kResultNoError;
}

oru::ResultCode DescriptorRegistry::Unregister(uint32_t serid) {
  platform::MutexLock lock(mutex_);
  // erase returns the number of entries removed, 0 or 1 here.
  return descriptors_.erase(serid) ? oru::kResultNoError : oru::kResultNotFound;
}

}  // namespace stand_in::host
