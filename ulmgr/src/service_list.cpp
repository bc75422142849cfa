// service_list.cpp - the service snapshot's changes and lookups.

#include "ulmgr/src/service_list.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "helpers/common/service_key_error.h"
#include "oru/result.h"

namespace ulm::detail {

namespace {
constexpr char kSource[] = "service_entry";
constexpr int32_t kGetEntryByKeyLine = 189;
}  // namespace

// Relies on entries_ being in ascending key order. The result is also the place where a missing
// key belongs: with keys 10, 20 and 30, a search for 20 gives 20, 25 gives 30, and 31 gives end().
EntryRefs::const_iterator ServiceSnapshot::LowerBound(oru::service_key_t key) const noexcept {
  return std::lower_bound(
      entries_.begin(), entries_.end(), key,
      [](const EntryRef& entry, oru::service_key_t wanted) { return entry->Key() < wanted; });
}

ServiceEntry* ServiceSnapshot::FindByKey(oru::service_key_t key) const noexcept {
  const auto it = LowerBound(key);
  // The bound is only the first key not below the wanted one, so equality still has to be checked.
  if (it == entries_.end() || (*it)->Key() != key) return nullptr;
  return it->get();
}

ServiceEntry* ServiceSnapshot::FindByInterface(oru::iid_t iid) const noexcept {
  const auto& by_interface = index_.get<ByInterface>();
  // Among several entries with this id, the lower bound is the item added earliest, so the first
  // one added answers.
  const auto it = by_interface.lower_bound(iid);
  if (it == by_interface.end() || it->iid != iid) return nullptr;
  return it->Entry();
}

EntryRefs ServiceSnapshot::FindAllByInterface(oru::iid_t iid) const {
  if (iid == 0) return entries_;
  EntryRefs found;
  const auto range = index_.get<ByInterface>().equal_range(iid);
  found.reserve(static_cast<std::size_t>(std::distance(range.first, range.second)));
  for (auto it = range.first; it != range.second; ++it) found.push_back(it->entry);
  return found;
}

ServiceEntry* ServiceSnapshot::FindByNameUnlocked(
    const oru::types::wstring_t& name) const noexcept {
  for (const EntryRef& entry : entries_) {
    if (entry->NameForList() == name) return entry.get();
  }
  return nullptr;
}

EntryRefs ServiceSnapshot::CategorizedEntriesUnlocked() const {
  EntryRefs found;
  for (const EntryRef& entry : entries_) {
    const Component* component = entry->ComponentForList();
    if (component && component->HasCategory()) found.push_back(entry);
  }
  return found;
}

void ServiceSnapshot::AddIndexItems(ServiceEntry* entry) {
  const Component* component = entry->ComponentForList();
  // An entry without a component is listed by key alone; a search by a nonzero interface id does
  // not find it.
  if (!component) return;
  try {
    for (oru::iid_t iid : component->InterfaceIdList()) {
      // Equal ids go after the ones there already, so their order is the order of addition.
      index_.get<ByInterface>().insert(IndexItem{iid, EntryRef(entry)});
    }
  } catch (...) {
    // Drops every item of the entry, not just those added here, so callers must make sure that its
    // key is not listed yet.
    RemoveIndexItems(entry);
    throw;
  }
}

void ServiceSnapshot::RemoveIndexItems(ServiceEntry* entry) noexcept {
  // Each erased item gives up a reference, so the caller must hold another one while this runs.
  index_.get<ByEntry>().erase(entry);
}

bool ServiceSnapshot::Insert(ServiceEntry* entry) {
  const auto at = LowerBound(entry->Key());
  if (at != entries_.end() && (*at)->Key() == entry->Key()) return false;
  const auto inserted = entries_.insert(at, EntryRef(entry));
  try {
    AddIndexItems(entry);
  } catch (...) {
    // The iterator is still valid, because AddIndexItems touches only index_, and it has already
    // taken its own items back.
    entries_.erase(inserted);
    throw;
  }
  return true;
}

bool ServiceSnapshot::InsertBatch(const EntryRefs& batch) {
  // The batch by key; among equal keys the first registered stays first and is the one taken.
  EntryRefs sorted(batch);
  // For example, a batch A(7), B(3), C(7) sorts to B, A, C; C is then dropped as a duplicate and
  // added holds B, A.
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const EntryRef& a, const EntryRef& b) { return a->Key() < b->Key(); });
  EntryRefs added;
  added.reserve(sorted.size());
  for (const EntryRef& entry : sorted) {
    // Looking at the last one taken is enough, since equal keys are neighbours after the sort. If
    // the first of them was refused as already listed, the next check refuses the others too.
    if (!added.empty() && added.back()->Key() == entry->Key()) continue;
    if (FindByKey(entry->Key())) continue;
    added.push_back(entry);
  }
  if (added.empty()) return false;
  EntryRefs merged;
  merged.reserve(entries_.size() + added.size());
  // Index items in registration order, as one-by-one insertion adds them.
  auto is_added = [&](const EntryRef& entry) {
    const auto at = std::lower_bound(
        added.begin(), added.end(), entry->Key(),
        [](const EntryRef& listed, oru::service_key_t key) { return listed->Key() < key; });
    // Comparing the pointer as well as the key keeps a dropped duplicate out of the index: C(7)
    // finds A(7) here and is passed over.
    return at != added.end() && at->get() == entry.get();
  };
  size_t indexed = 0;
  try {
    for (const EntryRef& entry : batch) {
      if (!is_added(entry)) continue;
      AddIndexItems(entry.get());
      ++indexed;
    }
  } catch (...) {
    // The entry that failed has cleaned up after itself, so only the first indexed ones are
    // undone, by the same walk. If the third fails, indexed is 2 and two are removed.
    for (const EntryRef& entry : batch) {
      if (indexed == 0) break;
      if (!is_added(entry)) continue;
      RemoveIndexItems(entry.get());
      --indexed;
    }
    throw;
  }
  // Nothing can fail from here on: the room is reserved and the references only move.
  std::merge(std::make_move_iterator(entries_.begin()), std::make_move_iterator(entries_.end()),
             std::make_move_iterator(added.begin()), std::make_move_iterator(added.end()),
             std::back_inserter(merged),
             [](const EntryRef& a, const EntryRef& b) { return a->Key() < b->Key(); });
  entries_.swap(merged);
  return true;
}

bool ServiceSnapshot::Erase(oru::service_key_t key, EntryRef* removed) noexcept {
  // LowerBound gives a const iterator; the offset turns it into a mutable one, which moving the
  // reference out needs.
  const auto at = entries_.begin() + (LowerBound(key) - std::as_const(entries_).begin());
  if (at == entries_.end() || (*at)->Key() != key) return false;
  *removed = std::move(*at);
  RemoveIndexItems(removed->get());
  // The moved-from slot must go before the next key search, which dereferences the entries it
  // passes.
  entries_.erase(at);
  return true;
}

bool ServiceSnapshot::SwapContent(ServiceEntry& first, ServiceEntry& second)
    ORU_NO_THREAD_SAFETY_ANALYSIS {  // the caller holds both entries' write locks
  ServiceEntry* listed = FindByKey(first.Key());
  // The listed entry may have been replaced or removed since the caller found first. Equal keys
  // let entries_ stay untouched, as the sort position does not change.
  if (listed != &first || second.Key() != first.Key()) return false;
  // The whole new index is made before anything changes, so a failure changes nothing.
  Index replacement(index_);
  replacement.get<ByEntry>().erase(listed);
  if (const Component* component = second.ComponentForList()) {
    for (oru::iid_t iid : component->InterfaceIdList()) {
      // The ids come from second but the items point to listed, which takes over that component
      // below. They go behind other entries' items with equal ids, so listed may lose its place as
      // first answer.
      replacement.get<ByInterface>().insert(IndexItem{iid, EntryRef(listed)});
    }
  }
  index_.swap(replacement);
  // Older snapshots share this entry object, so their readers see the new content while their
  // index still has the former ids.
  listed->SwapContentUnlocked(second);
  return true;
}

EntryRef ServiceList::FindByKey(oru::service_key_t key) const {
  const auto snapshot = GetSnapshot();
  // The new reference is taken before the local snapshot goes, so the entry outlives it even if a
  // writer erases it meanwhile.
  return EntryRef(snapshot->FindByKey(key));
}

EntryRef ServiceList::GetEntryByKey(oru::service_key_t key) const {
  EntryRef entry = FindByKey(key);
  if (!entry) {
    oru::detail::ThrowAt(
        tarvik::helpers::ServiceKeyError(u"Service not found", key, oru::kResultNotFound), kSource,
        kGetEntryByKeyLine);
  }
  return entry;
}

EntryRef ServiceList::FindByInterface(oru::iid_t iid) const {
  const auto snapshot = GetSnapshot();
  return EntryRef(snapshot->FindByInterface(iid));
}

EntryRefs ServiceList::FindAllByInterface(oru::iid_t iid) const {
  return GetSnapshot()->FindAllByInterface(iid);
}

EntryRef ServiceList::GetEntryByName(const oru::types::wstring_t& name) const {
  return list_.VisitCurrent(
      [&](const ServiceSnapshot& snapshot) { return EntryRef(snapshot.FindByNameUnlocked(name)); });
}

EntryRefs ServiceList::GetCategorizedEntries() const {
  return list_.VisitCurrent(
      [](const ServiceSnapshot& snapshot) { return snapshot.CategorizedEntriesUnlocked(); });
}

bool ServiceList::Insert(ServiceEntry* entry) {
  return list_.Modify([entry](ServiceSnapshot& snapshot) { return snapshot.Insert(entry); });
}

void ServiceList::InsertBatch(const EntryRefs& batch) {
  // An empty batch never reaches Modify.
  if (batch.empty()) return;
  (void)list_.Modify([&](ServiceSnapshot& snapshot) { return snapshot.InsertBatch(batch); });
}

bool ServiceList::Erase(oru::service_key_t key) {
  EntryRef removed;  // released after the list's lock is left
  return list_.Modify([&](ServiceSnapshot& snapshot) { return snapshot.Erase(key, &removed); });
}

bool ServiceList::SwapContent(ServiceEntry& first, ServiceEntry& second) {
  return list_.Modify(
      [&](ServiceSnapshot& snapshot) { return snapshot.SwapContent(first, second); });
}

}  // namespace ulm::detail
