// descriptor_registry.h - the host's descriptor registry: serialization descriptors by serid.
//
// Modules register the descriptors of their structures; GetDescriptor hands them out. A
// descriptor is static data of the module that registered it and must stay valid while it is
// registered. Registering a second, different descriptor under a serid already taken is refused
// with 0x8000004d (Found); registering the same one again succeeds.
// Thread safety: every member may be called from any thread; mutex_ guards the map.
// Ownership: reference counted like any framework object, but never deletes itself: tests and
// the demo host keep it on the stack or as a member.

#pragma once

#include <atomic>
#include <cstdint>
#include <unordered_map>

#include "oru/idescriptor_registry.h"
#include "platform/mutex.h"
#include "platform/thread_annotations.h"

namespace stand_in::host {

class DescriptorRegistry final : public oru::IDescriptorRegistry {
 public:
  DescriptorRegistry() = default;
  DescriptorRegistry(const DescriptorRegistry&) = delete;
  DescriptorRegistry& operator=(const DescriptorRegistry&) = delete;
  ~DescriptorRegistry() = default;

  uint32_t AddRef() override;
  uint32_t Release() override;
  oru::ResultCode QueryInterface(oru::iid_t iid, void** out) override;

  // 0x8000004c for an unknown serid, 0x80000046 for a null out pointer.
  oru::ResultCode GetDescriptor(uint32_t serid, const oru::SerObjDescriptor** out) override;

  [[nodiscard]] oru::ResultCode Register(const oru::SerObjDescriptor* descriptor);
  // 0x8000004c when the serid is not registered.
  [[nodiscard]] oru::ResultCode Unregister(uint32_t serid);

  uint32_t RefCount() const { return refs_.load(); }

 private:
  std::atomic<uint32_t> refs_{1};
  mutable platform::Mutex mutex_;
  std::unordered_map<uint32_t, const oru::SerObjDescriptor*> descriptors_ ORU_GUARDED_BY(mutex_);
};

}  // namespace stand_in::host
