// service_list.h - copy-on-write list of service entries, indexed by key and interface id.
//
// A snapshot holds the entries, referenced, sorted by ascending key with one entry per key, and
// an index of (interface id, entry) items, one per interface id of each entry's component, in
// two orders: by entry and by interface id (equal interface ids in the order their items were
// added). Readers take a snapshot (one reference under a short critical section) and then read
// without locks; writers change the snapshot in place when no reader holds it and otherwise a
// copy, which they publish (copy_on_write.h). A snapshot stays valid while the reader holds it,
// even after a writer has replaced the list. The two linear scans by name and by category read
// what an update's content swap changes, so they run on the current snapshot under the list's
// critical section, which the swap holds too.
//
// Thread safety: every member may be called from any thread. The list's critical section is a
// leaf of the database's lock order.
// Ownership: a snapshot holds one reference to each of its entries (in the vector and in each
// index item); the list holds its current snapshot.

#pragma once

#include <boost/multi_index/mem_fun.hpp>
#include <boost/multi_index/member.hpp>
#include <boost/multi_index/ordered_index.hpp>
#include <boost/multi_index/tag.hpp>
#include <boost/multi_index_container.hpp>

#include "oru/iservice_locator.h"
#include "oru/objptr.h"
#include "oru/types/basic_string.h"
#include "oru/types/vector.h"
#include "ulmgr/src/copy_on_write.h"
#include "ulmgr/src/service_entry.h"

namespace ulm::detail {

using EntryRef = oru::objptr_t<ServiceEntry>;
using EntryRefs = oru::types::vector_t<EntryRef>;

class ServiceSnapshot final : public CountedSnapshot<ServiceSnapshot> {
 public:
  struct IndexItem {
    oru::iid_t iid;
    EntryRef entry;
    ServiceEntry* Entry() const noexcept { return entry.get(); }
  };
  struct ByEntry {};
  struct ByInterface {};
  using Index = boost::multi_index_container<
      IndexItem,
      boost::multi_index::indexed_by<
          boost::multi_index::ordered_non_unique<
              boost::multi_index::tag<ByEntry>,
              boost::multi_index::const_mem_fun<IndexItem, ServiceEntry*, &IndexItem::Entry>>,
          boost::multi_index::ordered_non_unique<
              boost::multi_index::tag<ByInterface>,
              boost::multi_index::member<IndexItem, oru::iid_t, &IndexItem::iid>>>>;

  ServiceSnapshot() = default;
  ServiceSnapshot(const ServiceSnapshot&) = default;

  const EntryRefs& Entries() const noexcept { return entries_; }
  // Not referenced: the snapshot holds them.
  ServiceEntry* FindByKey(oru::service_key_t key) const noexcept;
  ServiceEntry* FindByInterface(oru::iid_t iid) const noexcept;
  // Interface id 0: every entry in key order; otherwise the index's entries for the id, in index
  // order (an entry whose component lists the id twice comes twice).
  [[nodiscard]] EntryRefs FindAllByInterface(oru::iid_t iid) const;
  // The first entry in key order whose name has the same UTF-16 code units; none otherwise.
  ServiceEntry* FindByNameUnlocked(const oru::types::wstring_t& name) const noexcept;
  // Every entry whose component has a category, in key order.
  [[nodiscard]] EntryRefs CategorizedEntriesUnlocked() const;

  // The changes of the list, each all or nothing. A removed entry's reference moves to
  // *removed, so that it is released after the list's critical section is left.
  bool Insert(ServiceEntry* entry);
  // Every entry of the batch (in registration order) whose key is listed neither already nor
  // earlier in the batch; their index items are added in the batch's order. Linear in the
  // snapshot's size plus the batch's, with the batch sorted once.
  bool InsertBatch(const EntryRefs& batch);
  bool Erase(oru::service_key_t key, EntryRef* removed) noexcept;
  bool SwapContent(ServiceEntry& first, ServiceEntry& second);

 private:
  friend class CountedSnapshot<ServiceSnapshot>;
  ~ServiceSnapshot() = default;

  EntryRefs::const_iterator LowerBound(oru::service_key_t key) const noexcept;
  // One index item per interface id of the entry's component, in order; none are left when it
  // throws.
  void AddIndexItems(ServiceEntry* entry);
  void RemoveIndexItems(ServiceEntry* entry) noexcept;

  EntryRefs entries_;
  Index index_;
};

class ServiceList {
 public:
  ServiceList() = default;
  ServiceList(const ServiceList&) = delete;
  ServiceList& operator=(const ServiceList&) = delete;

  [[nodiscard]] oru::objptr_t<ServiceSnapshot> GetSnapshot() const { return list_.GetSnapshot(); }

  [[nodiscard]] EntryRef FindByKey(oru::service_key_t key) const;
  // Throws tarvik::helpers::ServiceKeyError "Service not found" (0x8000004c) when absent.
  [[nodiscard]] EntryRef GetEntryByKey(oru::service_key_t key) const;
  [[nodiscard]] EntryRef FindByInterface(oru::iid_t iid) const;
  [[nodiscard]] EntryRefs FindAllByInterface(oru::iid_t iid) const;
  // Case-sensitive.
  [[nodiscard]] EntryRef GetEntryByName(const oru::types::wstring_t& name) const;
  [[nodiscard]] EntryRefs GetCategorizedEntries() const;

  // False when the key is taken; the entry is referenced by the list.
  bool Insert(ServiceEntry* entry);
  // Inserts a whole registration at once: the same result as inserting the entries one by one
  // in their order (a taken key keeps its listed entry), published in one change.
  void InsertBatch(const EntryRefs& batch);
  // False when the key is absent.
  bool Erase(oru::service_key_t key);
  // The listed entry with first's key takes second's content (ServiceEntry's swap) and its
  // index items follow its new component. False when first is not the listed entry of its key
  // or the keys differ. The caller holds the write locks of both entries.
  bool SwapContent(ServiceEntry& first, ServiceEntry& second);
  // Every entry out: the list starts again with an empty snapshot, and the former one is handed
  // over.
  [[nodiscard]] oru::objptr_t<ServiceSnapshot> DetachAll() { return list_.DetachAll(); }

 private:
  CopyOnWriteList<ServiceSnapshot> list_;
};

}  // namespace ulm::detail
