// descriptor_registry.h - the service module's descriptor registry: descriptors by serid, from
// the meta objects added to it.
//
// Answers oru::IMetaRegistry (Add and Remove a meta object that answers oru::IDescriptorSource),
// and finds a serid's descriptor (oru::IDescriptorRegistry and oru::IDescriptorSource alike) by
// asking the sources in the order they were added; the first that knows it answers. An unknown
// serid answers 0x8000004c. The registry cannot be added to itself (0x80000046), and an object
// without oru::IDescriptorSource is refused with 0x80000001.
//
// Thread safety: every member may be called from any thread. lock_ guards sources_, a
// copy-on-write list: a lookup takes a snapshot under the lock and asks the sources after
// releasing it, so a source is never called under the lock.
// Ownership: one reference to each source while it is listed (and while a snapshot holds it).

#pragma once

#include <memory>
#include <vector>

#include "oru/idescriptor_registry.h"
#include "oru/imeta_registry.h"
#include "oru/interface_list.h"
#include "oru/iservice_locator.h"
#include "oru/objptr.h"
#include "oru/service_strategy.h"
#include "platform/mutex.h"
#include "platform/thread_annotations.h"

namespace stand_in::service_module {

class DescriptorRegistry : public oru::IMetaRegistry,
                           public oru::IDescriptorSource,
                           public oru::IDescriptorRegistry,
                           public oru::ObjectRootEx<oru::NoServiceStrategy> {
 public:
  using Interfaces =
      oru::Interfaces<oru::IMetaRegistry, oru::IDescriptorSource, oru::IDescriptorRegistry>;

  DescriptorRegistry() = default;

  oru::ResultCode Add(oru::IObject* meta_object) noexcept override;
  oru::ResultCode Remove(oru::IObject* meta_object) noexcept override;
  // Both lookups; they differ only in the interface that asks.
  oru::ResultCode GetDescriptor(uint32_t serid,
                                const oru::SerObjDescriptor** out) noexcept override;

 protected:
  ~DescriptorRegistry() = default;

 private:
  using SourceList = std::vector<oru::objptr_t<oru::IDescriptorSource>>;

  std::shared_ptr<const SourceList> Snapshot() const;

  mutable platform::Mutex lock_;
  std::shared_ptr<const SourceList> sources_ ORU_GUARDED_BY(lock_) =
      std::make_shared<const SourceList>();
};

}  // namespace stand_in::service_module
