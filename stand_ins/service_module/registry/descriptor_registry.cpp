// descriptor_registry.cpp - adding, removing and asking the descriptor sources.

#include "stand_ins/service_module/registry/descriptor_registry.h"

#include <algorithm>
#include <utility>

#include "oru/catch_all.h"
#include "oru/result.h"

namespace stand_in::service_module {

// Looks descriptors up in a list of sources that is replaced as a whole and not edited in place.
// Add and Remove build a changed copy under the lock and swap it in; a lookup keeps walking the
// list it started with. A source removed meanwhile may therefore still be asked once more, and the
// snapshot keeps it alive for that.
std::shared_ptr<const DescriptorRegistry::SourceList> DescriptorRegistry::Snapshot() const {
  const platform::MutexLock lock(lock_);
  return sources_;
}

oru::ResultCode DescriptorRegistry::Add(oru::IObject* meta_object) noexcept {
  try {
    if (!meta_object) return oru::kResultInvalidArgument;
    oru::objptr_t<oru::IDescriptorSource> source;
    const oru::ResultCode asked =
        meta_object->QueryInterface(oru::IDescriptorSource::kIid, source.put_void());
    if (oru::Failed(asked)) return asked;
    if (!source) return oru::kResultInterfaceNotSupported;
    // Asking itself would never end.
    if (source.get() == static_cast<oru::IDescriptorSource*>(this)) {
      return oru::kResultInvalidArgument;
    }
    std::shared_ptr<const SourceList> replaced;  // goes after the lock is released
    {
      const platform::MutexLock lock(lock_);
      // Duplicates are refused, so Remove has at most one entry to take out.
      if (std::find(sources_->begin(), sources_->end(), source) != sources_->end()) {
        return oru::kResultFound;
      }
      // The copy is completed before the swap, so running out of memory leaves the current list as
      // it was.
      auto updated = std::make_shared<SourceList>(*sources_);
      updated->push_back(std::move(source));
      replaced = std::exchange(sources_, std::move(updated));
    }
    return oru::kResultNoError;
  }
  ORU_CATCH_ALL_SILENTLY()
}

oru::ResultCode DescriptorRegistry::Remove(oru::IObject* meta_object) noexcept {
  try {
    if (!meta_object) return oru::kResultInvalidArgument;
    oru::objptr_t<oru::IDescriptorSource> source;
    // Any failure means not found: Add lists nothing without this interface.
    if (oru::Failed(meta_object->QueryInterface(oru::IDescriptorSource::kIid, source.put_void())) ||
        !source) {
      return oru::kResultNotFound;
    }
    std::shared_ptr<const SourceList> replaced;  // goes after the lock is released
    {
      const platform::MutexLock lock(lock_);
      const auto found = std::find(sources_->begin(), sources_->end(), source);
      if (found == sources_->end()) return oru::kResultNotFound;
      auto updated = std::make_shared<SourceList>();
      // The source was found, so the size is at least 1 and cannot wrap. Removing B from A, B, C
      // reserves 2 and copies A and C in their order, which lookups depend on.
      updated->reserve(sources_->size() - 1);
      for (auto it = sources_->begin(); it != sources_->end(); ++it) {
        if (it != found) updated->push_back(*it);
      }
      replaced = std::exchange(sources_, std::move(updated));
    }
    return oru::kResultNoError;
  }
  ORU_CATCH_ALL_SILENTLY()
}

oru::ResultCode DescriptorRegistry::GetDescriptor(uint32_t serid,
                                                  const oru::SerObjDescriptor** out) noexcept {
  try {
    if (!out) return oru::kResultInvalidArgument;
    const std::shared_ptr<const SourceList> sources = Snapshot();
    for (const auto& source : *sources) {
      // Fresh for each source, so one that fails cannot pass on a pointer left by another.
      const oru::SerObjDescriptor* found = nullptr;
      if (oru::Succeeded(source->GetDescriptor(serid, &found)) && found) {
        *out = found;
        return oru::kResultNoError;
      }
    }
    return oru::kResultNotFound;
  }
  ORU_CATCH_ALL_SILENTLY()
}

}  // namespace stand_in::service_module
