// updater.h - Updater, one update run over the service database: which registered services an
// update touches, the verdicts of the live services it leaves alone, new entries and instances
// for the touched ones, their verification against the old instances, the commit that swaps them
// into the entries clients hold, the handlers' notification, and the rollback of everything not
// committed.
//
// DoUpdate is the only entry point. A run builds a queue of UpdateItems from the categorized
// entries and the new configuration records, pins the entries it looks at, asks the live
// instances of untouched services through their update delegates, and then prepares in passes
// until a pass finds no newly created instance. After the commit the listed entries keep their
// identity and carry the new content; the old content (with the old instance) waits in the
// database's garbage list for the collector. Every trace goes through the database's tracer.
//
// Thread safety: DoUpdate may be called from any thread; the caller serialises runs (one update
// at a time). The run holds no lock of its own: it takes the entries' critical sections and
// read/write locks in the database's lock order (old entry's critical section, its write lock,
// then the new entry's write lock) and the database's leaf locks. Service code runs under entry
// locks: HandleUpdate and Init of a new instance under the listed entry's critical section and
// write lock, OnUpdate under its read lock, so none of them may ask the service manager to
// change their own service.
// Ownership: the run holds references to every entry, new entry, old and new instance it works
// with until it ends, so a concurrent collection cannot free one under a call of the run.

#pragma once

#include <map>
#include <memory>
#include <set>
#include <vector>

#include "oru/iobject.h"
#include "oru/objptr.h"
#include "oru/types/basic_string.h"
#include "oru/types/vector.h"
#include "storage/idata_storage.h"
#include "storage/idata_storage_events.h"
#include "ulm/iservice_handler.h"
#include "ulm/update_category.h"
#include "ulmgr/src/component_list.h"
#include "ulmgr/src/config_parser/component_record.h"
#include "ulmgr/src/module_entry.h"
#include "ulmgr/src/service_list.h"
#include "updater/iupdate_delegate.h"
#include "updater/iupdateable_categories_provider.h"

namespace ulm::detail {

class Database;

// The inputs of one run; everything belongs to the caller and outlives the call.
struct UpdateRequest {
  Database* database = nullptr;
  // The manager's records before the update; carried, not read.
  const oru::types::vector_t<ComponentRecord>* old_records = nullptr;
  const oru::types::vector_t<ComponentRecord>* new_records = nullptr;
  const oru::types::vector_t<ulm::UpdateCategory>* categories = nullptr;
  // Only a data-storage change brings these; a run with a new storage has a provider.
  storage::IDataStorage* new_storage_or_null = nullptr;
  const storage::DataStorageChange* change_or_null = nullptr;
  updater::IUpdateableCategoriesProvider* provider_or_null = nullptr;
};

// The one case mapping of the system (platform::CompareNoCase), as a strict order.
struct CompareNoCaseLess {
  bool operator()(const oru::types::wstring_t& a, const oru::types::wstring_t& b) const noexcept;
};

class Updater {
 public:
  // Runs the update. A failure is traced (level 300) and thrown again after everything not
  // committed was rolled back; the caller then keeps its records. A request without a
  // database, new records or categories throws oru::ResultCodeException 0x80000046 at once.
  static void DoUpdate(const UpdateRequest& request);

  Updater(const Updater&) = delete;
  Updater& operator=(const Updater&) = delete;

 private:
  // One queued service.
  struct Item {
    EntryRef entry;  // the listed entry; none for a service the update adds
    const ComponentRecord* record = nullptr;
    EntryRef new_entry;
    // The captured live record of the entry, valid while the entry is pinned and not swapped;
    // its instance and one share of its link are held by the run.
    LiveService* live = nullptr;
    oru::objptr_t<oru::IObject> old_instance;
    LiveServiceLink* old_link = nullptr;  // one share held
    LiveService* new_live = nullptr;      // owned by new_entry until the swap
    oru::objptr_t<oru::IObject> new_instance;
    oru::types::string_t display_name;
    oru::objptr_t<ModuleEntry> module;
    bool update = true;
    bool asked = false;
    bool handle_update = false;
    bool swapped = false;
    bool handled = false;

    Item() = default;
    Item(const Item&) = delete;
    Item& operator=(const Item&) = delete;
    ~Item();
  };
  using ItemPtr = std::unique_ptr<Item>;
  using ModuleMap = std::map<oru::types::wstring_t, oru::objptr_t<ModuleEntry>>;

  explicit Updater(const UpdateRequest& request);
  // Rolls back what was not committed, then lets every pin, reference and handler go.
  ~Updater();

  void Run();

  // Queue and verdicts.
  void CollectUpdatedFiles();
  void BuildQueue();
  [[nodiscard]] bool IsEntryAffected(const Item& item) const;
  // Raises the entry's pin count once per run; Unpin lowers it again when this run raised it.
  void Pin(ServiceEntry& entry);
  void Unpin(ServiceEntry& entry) noexcept;
  [[nodiscard]] bool CollectLiveServices();
  void VerifyAll();
  [[nodiscard]] bool VerifyUpdate(Item& item);
  // The entry's component when a storage run concerns it (its module lies in a data storage and
  // its category's storage path is the changed one); null otherwise.
  [[nodiscard]] ComponentRef ComponentInChangedStorage(ServiceEntry& entry) const;

  // New entries and instances.
  void ProcessEntries();
  void ProcessEntry(ModuleMap& modules, Item& item);
  void ProcessLiveService(Item& item);

  // Commit, storage pointers and notification.
  void Commit();
  void CommitEntry(Item& item);
  void CommitLiveService(Item& item);
  void SwapEntry(Item& item);
  void UpdateStoragePointers();
  void NotifyHandlers();
  // The old instance's HandleUpdate; the result is traced only.
  void HandleUpdate(Item& item);

  // The old instance's delegates (null when it offers none).
  [[nodiscard]] oru::objptr_t<updater::IUpdateDelegate> FileDelegate(const Item& item) const;
  [[nodiscard]] oru::objptr_t<updater::IStorageUpdateDelegate> StorageDelegate(
      const Item& item) const;

  // Rollback.
  void RollbackDelegates() noexcept;
  void TraceRollbackCall(const Item& item) const noexcept;
  void RollbackEntries() noexcept;
  void UnpinAll() noexcept;

  Database& database_;
  [[maybe_unused]] const oru::types::vector_t<ComponentRecord>* const old_records_;  // carried
  const oru::types::vector_t<ComponentRecord>& new_records_;
  const oru::types::vector_t<ulm::UpdateCategory>& categories_;
  const oru::objptr_t<storage::IDataStorage> new_storage_;
  const storage::DataStorageChange* const change_;
  const oru::objptr_t<updater::IUpdateableCategoriesProvider> provider_;
  std::vector<ItemPtr> queue_;
  EntryRefs unmatched_;
  std::set<ServiceEntry*> pinned_;
  std::set<oru::types::wstring_t, CompareNoCaseLess> updated_files_;
  std::vector<oru::objptr_t<ulm::IServiceHandler>> retired_handlers_;
  bool committed_ = false;
};

}  // namespace ulm::detail
