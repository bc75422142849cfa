// component_list.cpp - the component snapshot's changes and lookups.

#include "ulmgr/src/component_list.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "helpers/common/exception.h"
#include "oru/result.h"

namespace ulm::detail {

namespace {

// Keeps components in a vector sorted by class id, with each id present at most once, so lookups
// can use a binary search. ComponentSnapshot does the searching and editing on one vector;
// ComponentList reads through GetSnapshot and passes its edits to list_.Modify as functions
// returning whether anything changed. Components that an edit displaces are handed out through a
// pointer instead of being released inside the edit.
constexpr char kSource[] = "component_entry";
constexpr int32_t kGetComponentLine = 76;

template <class It>
It LowerBoundIn(It first, It last, oru::clsid_t clsid) {
  return std::lower_bound(first, last, clsid, [](const ComponentRef& component, oru::clsid_t id) {
    return component->ClassId() < id;
  });
}

}  // namespace

ComponentRefs::iterator ComponentSnapshot::LowerBound(oru::clsid_t clsid) noexcept {
  return LowerBoundIn(components_.begin(), components_.end(), clsid);
}

ComponentRefs::const_iterator ComponentSnapshot::LowerBound(oru::clsid_t clsid) const noexcept {
  return LowerBoundIn(components_.begin(), components_.end(), clsid);
}

Component* ComponentSnapshot::Find(oru::clsid_t clsid) const noexcept {
  const auto it = LowerBound(clsid);
  // The lower bound is the first id not below the wanted one, so it may be the end or a larger id:
  // with 10 and 30 listed, looking for 20 stops at 30 and gives null.
  if (it == components_.end() || (*it)->ClassId() != clsid) return nullptr;
  return it->get();
}

ComponentRefs ComponentSnapshot::FindAllByInterface(oru::iid_t iid) const {
  // Id 0 matches every component, including those with an empty interface list, which no other id
  // can find.
  if (iid == 0) return components_;
  ComponentRefs found;
  for (const ComponentRef& component : components_) {
    const auto& ids = component->InterfaceIdList();
    if (std::find(ids.begin(), ids.end(), iid) != ids.end()) found.push_back(component);
  }
  return found;
}

bool ComponentSnapshot::Insert(Component* component) {
  const auto at = LowerBound(component->ClassId());
  if (at != components_.end() && (*at)->ClassId() == component->ClassId()) return false;
  // Inserting at the lower bound keeps the order: 20 goes in front of 30 in 10, 30.
  components_.insert(at, ComponentRef(component));
  return true;
}

bool ComponentSnapshot::InsertBatch(const ComponentRefs& batch) {
  auto by_id = [](const ComponentRef& a, const ComponentRef& b) {
    return a->ClassId() < b->ClassId();
  };
  ComponentRefs sorted(batch);
  // A stable sort keeps equal ids in batch order, so the first of them is the one kept below.
  std::stable_sort(sorted.begin(), sorted.end(), by_id);
  ComponentRefs added;
  added.reserve(sorted.size());
  for (const ComponentRef& component : sorted) {
    if (!added.empty() && added.back()->ClassId() == component->ClassId()) continue;
    // Components already listed win over the batch. With 10 and 30 listed, a batch of 30, 20, 20
    // adds a single 20 and gives 10, 20, 30.
    if (Find(component->ClassId())) continue;
    added.push_back(component);
  }
  if (added.empty()) return false;
  ComponentRefs merged;
  merged.reserve(components_.size() + added.size());
  // Both inputs are sorted and share no id, so one linear pass suffices. It leaves moved-from
  // references in components_, which the swap then replaces.
  std::merge(std::make_move_iterator(components_.begin()),
             std::make_move_iterator(components_.end()), std::make_move_iterator(added.begin()),
             std::make_move_iterator(added.end()), std::back_inserter(merged), by_id);
  components_.swap(merged);
  return true;
}

bool ComponentSnapshot::Erase(oru::clsid_t clsid, ComponentRef* removed) noexcept {
  const auto at = LowerBound(clsid);
  if (at == components_.end() || (*at)->ClassId() != clsid) return false;
  *removed = std::move(*at);
  components_.erase(at);
  return true;
}

bool ComponentSnapshot::Replace(const Component& first, Component* second,
                                ComponentRef* removed) noexcept {
  // An equal class id lets the new component take the old one's place without breaking the order.
  // Only the id of first is compared, so whichever component is listed under it gets replaced.
  if (!second || second->ClassId() != first.ClassId()) return false;
  const auto at = LowerBound(first.ClassId());
  if (at == components_.end() || (*at)->ClassId() != first.ClassId()) return false;
  *removed = std::exchange(*at, ComponentRef(second));
  return true;
}

ComponentRef ComponentList::Find(oru::clsid_t clsid) const {
  // The local snapshot keeps the component alive until the raw pointer from Find has become a
  // counted reference.
  const auto snapshot = GetSnapshot();
  return ComponentRef(snapshot->Find(clsid));
}

ComponentRef ComponentList::GetComponent(oru::clsid_t clsid) const {
  ComponentRef component = Find(clsid);
  if (!component) {
    oru::detail::ThrowAt(tarvik::helpers::ComponentError(u"Can't find component in component list",
                                                         clsid, oru::kResultNotFound),
                         kSource, kGetComponentLine);
  }
  return component;
}

ComponentRefs ComponentList::FindAllByInterface(oru::iid_t iid) const {
  return GetSnapshot()->FindAllByInterface(iid);
}

bool ComponentList::Insert(Component* component) {
  return list_.Modify(
      [component](ComponentSnapshot& snapshot) { return snapshot.Insert(component); });
}

void ComponentList::InsertBatch(const ComponentRefs& batch) {
  if (batch.empty()) return;
  (void)list_.Modify([&](ComponentSnapshot& snapshot) { return snapshot.InsertBatch(batch); });
}

bool ComponentList::Erase(oru::clsid_t clsid) {
  ComponentRef removed;  // released after the list's lock is left
  return list_.Modify([&](ComponentSnapshot& snapshot) { return snapshot.Erase(clsid, &removed); });
}

bool ComponentList::Replace(const Component& first, Component* second) {
  // Outlives the Modify call, so the last reference to the replaced component is not dropped
  // inside it.
  ComponentRef removed;
  return list_.Modify(
      [&](ComponentSnapshot& snapshot) { return snapshot.Replace(first, second, &removed); });
}

}  // namespace ulm::detail
