// updater_queue.cpp - the update run's queue: the updated file names, the services the update
// touches, the live instances taken in, and the verdicts of the untouched services' delegates.

#include <algorithm>
#include <vector>

#include "helpers/common/exception.h"
#include "helpers/common/path.h"
#include "oru/result.h"
#include "oru/sync/lock_traits.h"
#include "oru/sync/scoped_critical_section.h"
#include "oru/text_conversion.h"
#include "oru/trace_stream.h"
#include "ulmgr/src/database.h"
#include "ulmgr/src/updater.h"
#include "ulmgr/src/updater_support.h"

namespace ulm::detail {

namespace {

constexpr int32_t kStorageVerdictLine = 852;
constexpr int32_t kVerdictLine = 868;

bool OffersInterface(const Component::InterfaceIds& ids, oru::iid_t iid) {
  return std::find(ids.begin(), ids.end(), iid) != ids.end();
}

}  // namespace

void Updater::CollectUpdatedFiles() {
  for (const ulm::UpdateCategory& category : categories_) {
    // The category is not kept with the name, so a file listed in two categories is stored once
    // and matches modules of either.
    for (const ulm::UpdateFileEntry& file : category.files) updated_files_.insert(file.file_name);
  }
}

void Updater::BuildQueue() {
  oru::ITracer* const tracer = database_.Tracer();
  const EntryRefs entries = database_.Services().GetCategorizedEntries();
  // Runs parallel to new_records_ by index. Records still false after the first loop belong to no
  // categorized entry and are looked at as additions in the second.
  std::vector<bool> matched(new_records_.size(), false);
  for (const EntryRef& entry : entries) {
    const auto record =
        std::find_if(new_records_.begin(), new_records_.end(),
                     [&](const ComponentRecord& r) { return r.service_key == entry->Key(); });
    if (record == new_records_.end()) {
      unmatched_.push_back(entry);
      continue;
    }
    matched[record - new_records_.begin()] = true;
    auto item = std::make_unique<Item>();
    item->entry = entry;
    // Points into the caller's record list, which must stay unchanged until the run ends.
    item->record = &*record;
    {
      oru::lock_traits::ReadGuard guard(entry->Lock());
      item->display_name = entry->GetTraceNameUnlocked();
    }
    // The item is queued even when this is false: its live instance can still be asked through its
    // delegate, and a Proceed verdict turns the update on later.
    item->update = IsEntryAffected(*item);
    if (item->update) {
      oru::Trace(tracer, oru::kTraceProgress, "Update: Service entry ", item->display_name,
                 " is put to update queue");
    }
    queue_.push_back(std::move(item));
  }
  for (size_t i = 0; i < new_records_.size(); ++i) {
    if (matched[i]) continue;
    const ComponentRecord& record = new_records_[i];
    // The key is registered, but no categorized entry claimed this record. Adding it would collide
    // with the existing service, so the record is dropped and the run goes on.
    if (database_.Services().FindByKey(record.service_key)) {
      oru::Trace(tracer, oru::kTraceWarning, "Update: Service ",
                 oru::ServiceId{&record.name, record.service_key},
                 " resides in product folder however found in update! Ignored.");
      continue;
    }
    if (database_.Components().Find(record.clsid)) {
      oru::Trace(tracer, oru::kTraceWarning, "Update: Component ",
                 oru::trace::ClassId{record.clsid},
                 " resides in product folder however found in update! Ignored.");
      continue;
    }
    // The entry field stays empty, which marks an addition: CollectLiveServices passes over it,
    // and SwapEntry inserts the new entry instead of exchanging content.
    auto item = std::make_unique<Item>();
    item->record = &record;
    item->display_name = ServiceTraceName(record.name, record.clsid);
    item->update = true;
    oru::Trace(tracer, oru::kTraceProgress, "Update: New service entry ", record.name, " ",
               oru::trace::ClassId{record.clsid}, " is put to update queue");
    queue_.push_back(std::move(item));
  }
}

bool Updater::IsEntryAffected(const Item& item) const {
  ServiceEntry& entry = *item.entry.get();
  oru::lock_traits::ReadGuard guard(entry.Lock());
  const Component* component = entry.ComponentUnlocked();
  if (!component) return false;
  const Component::InterfaceIds& offered = component->InterfaceIdList();
  // A changed interface set alone is enough to replace the service, even if its module file is not
  // in the update. Offered {A, B} against recorded {A, C} has equal sizes, but C is not found, so
  // the result is true. The order of the ids does not matter.
  if (offered.size() != item.record->interfaces.size()) return true;
  for (const tarvik::config::InterfaceInfo& info : item.record->interfaces) {
    if (!OffersInterface(offered, info.iid)) return true;
  }
  const ModuleEntry* module = component->Module();
  if (!module) return false;
  // The module's folder is cut off because the update names its files by name alone. The set's
  // order ignores case, so the spelling may differ in case.
  return updated_files_.count(tarvik::helpers::Path::GetFileName(module->Path())) != 0;
}

bool Updater::CollectLiveServices() {
  oru::ITracer* const tracer = database_.Tracer();
  oru::Trace(tracer, oru::kTraceProgress, "Update: Collecting live services");
  uint32_t count = 0;
  oru::types::string_t names;
  for (const ItemPtr& item : queue_) {
    // Items whose instance was taken in an earlier pass are left out, so the count covers new
    // finds only. That is what lets the loop in Run come to an end.
    if (!item->entry || item->live) continue;
    ServiceEntry& entry = *item->entry.get();
    {
      oru::lock_traits::ReadGuard guard(entry.Lock());
      if (!entry.LiveUnlocked()) continue;
    }
    // The read level is left first: a reader may not ask for the write level.
    oru::lock_traits::WriteGuard guard(entry.Lock());
    // Read again because the lock was free for a moment between the two levels, and another thread
    // may have removed the live record meanwhile.
    LiveService* live = entry.LiveUnlocked();
    if (!live) continue;
    // The pin must be in place before the write lock is left: the item keeps a bare pointer to the
    // live record, which stays valid only while the entry is pinned.
    Pin(entry);
    item->live = live;
    item->old_instance = oru::objptr_t<oru::IObject>(live->Instance());
    LiveServiceLink* link = live->Link();
    {
      oru::ScopedCriticalSection link_lock(link->Lock());
      link->AddShareUnlocked();
    }
    item->old_link = link;
    if (count++ != 0) names.append(",");
    names.append(item->display_name);
  }
  oru::Trace(tracer, oru::kTraceProgress, "Update: Collected ", count, " services: ", names);
  return count != 0;
}

void Updater::VerifyAll() {
  for (const ItemPtr& item : queue_) {
    // Services already due for replacement are not asked. The others need a live instance, since
    // the delegate is queried from it, and the asked flag limits each to one question however many
    // passes follow.
    if (item->update || item->asked || !item->live) continue;
    item->asked = true;
    (void)VerifyUpdate(*item);
  }
}

ComponentRef Updater::ComponentInChangedStorage(ServiceEntry& entry) const {
  if (!change_ || !provider_) return {};
  ComponentRef component;
  {
    oru::lock_traits::ReadGuard guard(entry.Lock());
    // Takes a reference under the lock, so the component outlives it and the provider below is
    // called with the entry unlocked.
    component = ComponentRef(entry.ComponentUnlocked());
  }
  if (!component || !component->GetModuleStorage()) return {};
  oru::types::wstring_t path;
  // A category whose path cannot be obtained counts as not concerned by the change; the run does
  // not fail over it.
  if (oru::Failed(provider_->GetStoragePath(component->Category(), &path))) return {};
  if (path != change_->storage_path) return {};
  return component;
}

bool Updater::VerifyUpdate(Item& item) {
  oru::ITracer* const tracer = database_.Tracer();
  if (new_storage_) {
    if (!ComponentInChangedStorage(*item.entry.get())) return false;
    const auto delegate = StorageDelegate(item);
    if (!delegate) return false;
    oru::Trace(tracer, oru::kTraceProgress, "Update: Calling storage delegate ", item.display_name,
               ".VerifyUpdate()");
    const oru::ResultCode verdict = delegate->VerifyUpdate(new_storage_.get(), change_);
    // One refusal stops the whole update: the exception leaves Run, and the delegates that had
    // already accepted get RollbackUpdate. Any other verdict is taken as consent here, without the
    // flags of a file update.
    if (oru::Failed(verdict)) {
      oru::types::wstring_t text(u"Verify update. Delegate ");
      text.append(oru::ToWideString(item.display_name));
      update::Throw(tarvik::helpers::Exception(std::move(text), verdict), kStorageVerdictLine);
    }
    oru::Trace(tracer, oru::kTraceProgress, "Update: delegate VerifyUpdate() returned Default");
    item.handle_update = true;
    return true;
  }
  const auto delegate = FileDelegate(item);
  if (!delegate) return false;
  oru::Trace(tracer, oru::kTraceProgress, "Update: Calling delegate ", item.display_name,
             ".VerifyUpdate()");
  const oru::ResultCode verdict = delegate->VerifyUpdate(categories_);
  if (oru::Failed(verdict)) {
    update::Throw(tarvik::helpers::NamedObjectError(u"Verify update. Delegate",
                                                    oru::ToWideString(item.display_name), verdict),
                  kVerdictLine);
  }
  // By default the service keeps its instance, as update stays false, and is told through
  // HandleUpdate during the commit, or through RollbackUpdate if the run fails before that.
  if (updater::IsDefaultVerdict(verdict)) {
    oru::Trace(tracer, oru::kTraceProgress, "Update: delegate VerifyUpdate() returned Default");
    item.handle_update = true;
    return true;
  }
  const bool skip_handle = updater::VerdictHolds(verdict, updater::kVerdictSkipHandleUpdate);
  const bool skip = updater::VerdictHolds(verdict, updater::kVerdictSkip);
  const bool proceed = updater::VerdictHolds(verdict, updater::kVerdictProceed);
  if (skip_handle) item.handle_update = false;
  if (skip) item.update = false;
  // Applied after Skip, so a verdict holding both ends with update true. The next ProcessEntries
  // then builds a new entry and instance for the service.
  if (proceed) item.update = true;
  oru::Trace(tracer, oru::kTraceProgress, "Update: delegate VerifyUpdate() returned",
             skip_handle ? " SkipHandleUpdate" : "", skip ? " Skip" : "",
             proceed ? " Proceed" : "");
  return true;
}

}  // namespace ulm::detail
