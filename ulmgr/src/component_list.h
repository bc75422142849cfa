// component_list.h - copy-on-write list of the service database's components, by class id.
//
// A snapshot holds the components, referenced, sorted by ascending class id with one component
// per class id. Readers take a snapshot and read it without locks; writers change it in place
// when no reader holds it and otherwise a copy, which they publish (copy_on_write.h).
// Components never change after construction, so every lookup reads its snapshot lock-free.
//
// Thread safety: every member may be called from any thread; the list's critical section is a
// leaf of the database's lock order.
// Ownership: a snapshot holds one reference to each of its components.

#pragma once

#include "oru/iobject.h"
#include "oru/objptr.h"
#include "oru/types/vector.h"
#include "ulmgr/src/component.h"
#include "ulmgr/src/copy_on_write.h"

namespace ulm::detail {

using ComponentRef = oru::objptr_t<Component>;
using ComponentRefs = oru::types::vector_t<ComponentRef>;

class ComponentSnapshot final : public CountedSnapshot<ComponentSnapshot> {
 public:
  ComponentSnapshot() = default;
  ComponentSnapshot(const ComponentSnapshot&) = default;

  const ComponentRefs& Components() const noexcept { return components_; }
  // Not referenced: the snapshot holds it.
  Component* Find(oru::clsid_t clsid) const noexcept;
  // Interface id 0: every component; otherwise those whose interface ids contain it; in
  // class-id order.
  [[nodiscard]] ComponentRefs FindAllByInterface(oru::iid_t iid) const;

  // The changes of the list; a removed component's reference moves to *removed, so that it is
  // released after the list's critical section is left.
  bool Insert(Component* component);
  // Every component of the batch whose class id is listed neither already nor earlier in it.
  bool InsertBatch(const ComponentRefs& batch);
  bool Erase(oru::clsid_t clsid, ComponentRef* removed) noexcept;
  // The listed component with first's class id is replaced by second, which must share it.
  bool Replace(const Component& first, Component* second, ComponentRef* removed) noexcept;

 private:
  friend class CountedSnapshot<ComponentSnapshot>;
  ~ComponentSnapshot() = default;

  ComponentRefs::iterator LowerBound(oru::clsid_t clsid) noexcept;
  ComponentRefs::const_iterator LowerBound(oru::clsid_t clsid) const noexcept;

  ComponentRefs components_;
};

class ComponentList {
 public:
  ComponentList() = default;
  ComponentList(const ComponentList&) = delete;
  ComponentList& operator=(const ComponentList&) = delete;

  [[nodiscard]] oru::objptr_t<ComponentSnapshot> GetSnapshot() const { return list_.GetSnapshot(); }

  [[nodiscard]] ComponentRef Find(oru::clsid_t clsid) const;
  // Throws tarvik::helpers::ComponentError "Can't find component in component list"
  // (0x8000004c) when absent.
  [[nodiscard]] ComponentRef GetComponent(oru::clsid_t clsid) const;
  [[nodiscard]] ComponentRefs FindAllByInterface(oru::iid_t iid) const;

  // False when the class id is taken.
  bool Insert(Component* component);
  // Inserts a whole registration at once, as one by one in their order, in one change.
  void InsertBatch(const ComponentRefs& batch);
  // False when the class id is absent.
  bool Erase(oru::clsid_t clsid);
  // False when first's class id is not listed or second's differs.
  bool Replace(const Component& first, Component* second);
  // Every component out: the list starts again empty; the former snapshot is handed over.
  [[nodiscard]] oru::objptr_t<ComponentSnapshot> DetachAll() { return list_.DetachAll(); }

 private:
  CopyOnWriteList<ComponentSnapshot> list_;
};

}  // namespace ulm::detail
