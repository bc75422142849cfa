// module_entry.h - ModuleEntry, one module file that components of the service database name,
// and ModuleUsage, one usage of it.
//
// The entry keeps the module's configured path, the library while it is used (the module
// manager's module and its "oruGetObjectFactory" export), the cached shadow path and digest of
// its shadow copy, and the data storage that holds the file (none for the file system). Each
// usage raises the usage count; the usage that brings it back to 0 releases the library, so the
// module manager unloads it after its idle delay.
//
// ModuleUsage holds one counted reference to its entry and stands for one counted usage; it is
// ended by ModuleEntry::ReleaseUsage (an empty usage ends nothing). A live-service record
// embeds one; usage slots hold one on the heap.
//
// Thread safety: every member may be called from any thread. usage_lock_ (re-entrant) guards
// the library, the export and the usage count; shadow_lock_ the shadow path and the digest
// text; storage_lock_ the storage. Lock order: usage lock, then shadow lock, then the
// database's shadow-copy lock; the module manager is called under the usage lock alone.
// Ownership: counted (RefCountBase; count 0 until the creator's first AddRef), made with new;
// holds the library and the storage.

#pragma once

#include <cstdint>
#include <memory>

#include "helpers/common/memory_label.h"
#include "helpers/common/ref_count_base.h"
#include "oru/iobject_factory.h"
#include "oru/objptr.h"
#include "oru/types/basic_string.h"
#include "platform/critical_section.h"
#include "platform/thread_annotations.h"
#include "storage/idata_storage.h"
#include "tarvik/service_manager/module_manager/imodule.h"

namespace ulm::detail {

class ModuleEntry;

class ModuleUsage {
 public:
  ModuleUsage() noexcept = default;
  ModuleUsage(const ModuleUsage&) = delete;
  ModuleUsage& operator=(const ModuleUsage&) = delete;
  ModuleUsage(ModuleUsage&&) noexcept = default;
  ModuleUsage& operator=(ModuleUsage&&) noexcept = default;
  // A usage must be ended through ModuleEntry::ReleaseUsage before it goes.
  ~ModuleUsage() = default;

  ModuleEntry* Entry() const noexcept { return entry_.get(); }
  explicit operator bool() const noexcept { return static_cast<bool>(entry_); }

 private:
  friend class ModuleEntry;
  explicit ModuleUsage(oru::objptr_t<ModuleEntry> entry) noexcept : entry_(std::move(entry)) {}

  oru::objptr_t<ModuleEntry> entry_;
};

class ModuleEntry final : public tag<0x004d4f44>,  // 'MOD'
                          public tarvik::helpers::RefCountBase {
 public:
  // The path is copied with its allocator; the storage is referenced (null: the file system).
  ModuleEntry(const oru::types::wstring_t& path, storage::IDataStorage* storage);

  const oru::types::wstring_t& Path() const noexcept { return path_; }

  platform::CriticalSection& UsageLock() ORU_RETURN_CAPABILITY(usage_lock_) { return usage_lock_; }
  // One more usage, counted under the usage lock; the usage holds a reference to this entry.
  [[nodiscard]] ModuleUsage AddUsage() ORU_EXCLUDES(usage_lock_);
  // Ends the usage: the count falls by one and, at 0, the library is released and the export
  // forgotten; then the usage lets its entry go. An empty usage does nothing.
  static void ReleaseUsage(ModuleUsage& usage) noexcept;
  static void ReleaseUsage(std::unique_ptr<ModuleUsage>& slot) noexcept;

  uint32_t UsageCountUnlocked() const ORU_REQUIRES(usage_lock_) { return usage_count_; }
  bool IsLoadedUnlocked() const ORU_REQUIRES(usage_lock_) { return static_cast<bool>(module_); }

  // The storage that holds the module file, referenced, or none.
  [[nodiscard]] oru::objptr_t<storage::IDataStorage> GetStorage() ORU_EXCLUDES(storage_lock_);

 private:
  ~ModuleEntry() override = default;

  void EndUsage() noexcept ORU_EXCLUDES(usage_lock_);

  oru::types::wstring_t path_;
  platform::CriticalSection usage_lock_;
  oru::objptr_t<tarvik::service_manager::module_manager::IModule> module_
      ORU_GUARDED_BY(usage_lock_);
  oru::GetObjectFactoryFn factory_entry_ ORU_GUARDED_BY(usage_lock_) = nullptr;
  platform::CriticalSection shadow_lock_;
  oru::types::wstring_t shadow_path_ ORU_GUARDED_BY(shadow_lock_);
  [[maybe_unused]] char16_t digest_text_[33] ORU_GUARDED_BY(shadow_lock_) = {};
  platform::CriticalSection storage_lock_;
  oru::objptr_t<storage::IDataStorage> storage_ ORU_GUARDED_BY(storage_lock_);
  uint32_t usage_count_ ORU_GUARDED_BY(usage_lock_) = 0;
};

}  // namespace ulm::detail
