// module_entry.h - ModuleEntry, one module file that components of the service database name;
// ModuleUsage, one usage of it; and ModuleLoadRequest, the parameters of one load.
//
// The entry keeps the module's configured path, the library while it is used (the module
// manager's module and its "oruGetObjectFactory" export), the cached shadow path and digest of
// its shadow copy, and the data storage that holds the file (none for the file system). Each
// usage raises the usage count; the usage that brings it back to 0 releases the library, so the
// module manager unloads it after its idle delay. A later usage loads it again, through the
// cached shadow path, without hashing or copying.
//
// ModuleUsage holds one counted reference to its entry and stands for one counted usage; it is
// ended by ModuleEntry::ReleaseUsage (an empty usage ends nothing). A live-service record
// embeds one; usage slots hold one on the heap.
//
// Thread safety: every member may be called from any thread. usage_lock_ (re-entrant) guards
// the library, the export and the usage count; shadow_lock_ the shadow path and the digest
// text; storage_lock_ the storage. Lock order: usage lock, then shadow lock, then the
// database's shadow-copy lock; the module manager is called under the usage lock alone, and
// storage_lock_ is a leaf.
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
#include "ulmgr/src/md5.h"

namespace ulm::detail {

class Database;
class ModuleEntry;

// What one load of a module entry asks for. Service creation and the updater load with
// {shadow copy when the component has a category, resolve the factory, no search, no base
// folder}; a ShadowModule with {shadow copy, no factory, its caller's search and base folder}.
struct ModuleLoadRequest {
  Database* database = nullptr;
  oru::objptr_t<ModuleEntry> entry;  // never null
  bool use_shadow_copy = false;
  bool resolve_factory = false;
  bool search_other_places = false;
  const char16_t* base_folder = nullptr;  // or null
};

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
  using ModulePtr = oru::objptr_t<tarvik::service_manager::module_manager::IModule>;

  // The path is copied with its allocator; the storage is referenced (null: the file system).
  ModuleEntry(const oru::types::wstring_t& path, storage::IDataStorage* storage);

  const oru::types::wstring_t& Path() const noexcept { return path_; }

  // Usages and the library.
  platform::CriticalSection& UsageLock() ORU_RETURN_CAPABILITY(usage_lock_) { return usage_lock_; }
  // Ends the usage in the slot (if any), loads the request's entry when its library is not
  // loaded (ModuleLoader::LoadModuleEntry) and puts a new usage of it into the slot. The caller
  // usually holds the entry's usage lock around its own check and this call, so that one
  // entry's library is loaded once; the lock is taken here as well. Throws what the load
  // throws; the slot then stays empty and the count unchanged.
  static void AcquireUsage(ModuleLoadRequest request, std::unique_ptr<ModuleUsage>& slot);
  // One more usage, counted under the usage lock; the usage holds a reference to this entry.
  [[nodiscard]] ModuleUsage AddUsage() ORU_EXCLUDES(usage_lock_);
  // Ends the usage: the count falls by one and, at 0, the library is released and the export
  // forgotten; then the usage lets its entry go. An empty usage does nothing.
  static void ReleaseUsage(ModuleUsage& usage) noexcept;
  static void ReleaseUsage(std::unique_ptr<ModuleUsage>& slot) noexcept;

  uint32_t UsageCountUnlocked() const ORU_REQUIRES(usage_lock_) { return usage_count_; }
  bool IsLoadedUnlocked() const ORU_REQUIRES(usage_lock_) { return static_cast<bool>(module_); }
  // The library's "oruGetObjectFactory", or null while it is not loaded or not resolved.
  oru::GetObjectFactoryFn FactoryEntryUnlocked() const ORU_REQUIRES(usage_lock_) {
    return factory_entry_;
  }
  tarvik::service_manager::module_manager::IModule* LoadedModuleUnlocked() const
      ORU_REQUIRES(usage_lock_) {
    return module_.get();
  }
  // For the module loader: the library it loaded, its export, and the release of a library
  // whose export is missing (the reference goes to the caller).
  void SetLoadedUnlocked(ModulePtr module) ORU_REQUIRES(usage_lock_);
  void SetFactoryEntryUnlocked(oru::GetObjectFactoryFn entry) ORU_REQUIRES(usage_lock_) {
    factory_entry_ = entry;
  }
  [[nodiscard]] ModulePtr TakeLoadedUnlocked() ORU_REQUIRES(usage_lock_);

  // The shadow copy, resolved once and cached.
  platform::CriticalSection& ShadowLock() ORU_RETURN_CAPABILITY(shadow_lock_) {
    return shadow_lock_;
  }
  const oru::types::wstring_t& ShadowPathUnlocked() const ORU_REQUIRES(shadow_lock_) {
    return shadow_path_;
  }
  const DigestText& DigestTextUnlocked() const ORU_REQUIRES(shadow_lock_) { return digest_text_; }
  void SetShadowUnlocked(const oru::types::wstring_t& path, const DigestText& digest)
      ORU_REQUIRES(shadow_lock_);
  // Forgets the cached copy and its digest, so that the next load resolves both again.
  void ForgetShadowUnlocked() ORU_REQUIRES(shadow_lock_);
  // The digest that names the copy of a new module version, taken as given (the configuration's
  // "md5" text); a text that is not 32 characters long leaves the entry as it is.
  void SetDigestText(const oru::types::wstring_t& digest) ORU_EXCLUDES(shadow_lock_);

  // The storage that holds the module file, referenced, or none.
  [[nodiscard]] oru::objptr_t<storage::IDataStorage> GetStorage() ORU_EXCLUDES(storage_lock_);
  // Replaces it (null: the file system); the former one is released after the lock is left.
  void SetStorage(storage::IDataStorage* storage) ORU_EXCLUDES(storage_lock_);

 private:
  ~ModuleEntry() override = default;

  void EndUsage() noexcept ORU_EXCLUDES(usage_lock_);

  oru::types::wstring_t path_;
  platform::CriticalSection usage_lock_;
  ModulePtr module_ ORU_GUARDED_BY(usage_lock_);
  oru::GetObjectFactoryFn factory_entry_ ORU_GUARDED_BY(usage_lock_) = nullptr;
  platform::CriticalSection shadow_lock_;
  oru::types::wstring_t shadow_path_ ORU_GUARDED_BY(shadow_lock_);
  DigestText digest_text_ ORU_GUARDED_BY(shadow_lock_) = {};
  platform::CriticalSection storage_lock_;
  oru::objptr_t<storage::IDataStorage> storage_ ORU_GUARDED_BY(storage_lock_);
  uint32_t usage_count_ ORU_GUARDED_BY(usage_lock_) = 0;
};

}  // namespace ulm::detail
