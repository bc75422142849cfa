// database_info.cpp - the service database's descriptions of its services and components, and
// the services registered and removed at run time.

#include <utility>

#include "oru/result.h"
#include "oru/sync/lock_traits.h"
#include "oru/text_conversion.h"
#include "ulmgr/src/database.h"
#include "ulmgr/src/errors.h"

namespace ulm::detail {

namespace {

// Answers queries about registered services and components by copying their data out, and adds or
// removes single services. A query takes a counted reference, or a list of them, from services_ or
// components_; an entry's description is then read under the entry's lock, while components are
// read without one. Lists and records are built aside and handed over at the end, so a failure
// part-way leaves the caller's data as it was.
constexpr char kSource[] = "db";
constexpr int32_t kKeyTakenLine = 792;

}  // namespace

// An unknown key gives kResultNotFound and leaves out untouched.
oru::ResultCode Database::GetServiceName(oru::service_key_t key, oru::types::wstring_t* out) {
  const EntryRef entry = services_.FindByKey(key);
  if (!entry) return oru::kResultNotFound;
  oru::lock_traits::ReadGuard guard(entry->Lock());
  *out = entry->NameUnlocked();
  return oru::kResultNoError;
}

void Database::GetAvailableServices(oru::iid_t iid, oru::types::vector_t<uint32_t>* out) {
  const EntryRefs entries = services_.FindAllByInterface(iid);
  // Takes the caller's allocator, because a swap needs equal allocators. The swap drops whatever
  // the caller's vector held, so a search without a match gives an empty vector.
  oru::types::vector_t<uint32_t> keys(out->get_allocator());
  keys.reserve(entries.size());
  for (const EntryRef& entry : entries) keys.push_back(entry->Key());
  out->swap(keys);
}

void Database::GetServiceInfo(oru::service_key_t key, tarvik::config::ServiceInfo* out) {
  const EntryRef entry = services_.GetEntryByKey(key);
  oru::lock_traits::ReadGuard guard(entry->Lock());
  // Filled in a copy first, so that a failing copy leaves the caller's record as it was.
  tarvik::config::ServiceInfo info(*out);
  info.key = key;
  info.name = entry->NameUnlocked();
  const Component* component = entry->ComponentUnlocked();
  info.clsid = component ? component->ClassId() : 0;
  // Built from nothing, so flags already in the caller's record are lost: a prototype with
  // autostart gives kPrototype | kAutostart, a singleton without it gives 0.
  info.flags = (entry->IsPrototypeUnlocked() ? tarvik::config::ServiceInfo::kPrototype : 0) |
               (entry->IsAutostartUnlocked() ? tarvik::config::ServiceInfo::kAutostart : 0);
  info.timeout = entry->TimeoutUnlocked();
  info.dependencies = entry->DependencyKeysUnlocked();
  info.tracer_prefix = entry->TracerPrefixUnlocked();
  *out = std::move(info);
}

void Database::RegisterServiceInfo(const tarvik::config::ServiceInfo& info) {
  const ComponentRef component = components_.GetComponent(info.clsid);
  ServiceEntry::Description description;
  description.name = info.name;
  // The service's own name, whatever the record's tracer prefix says.
  description.tracer_prefix = oru::ToNarrowString(info.name);
  description.prototype = (info.flags & tarvik::config::ServiceInfo::kPrototype) != 0;
  description.autostart = (info.flags & tarvik::config::ServiceInfo::kAutostart) != 0;
  description.timeout = info.timeout;
  description.dependency_keys = info.dependencies;
  const EntryRef entry(new ServiceEntry(info.key, std::move(description), component.get()));
  // A refused insert means that the key is taken. The new entry is then still known to this call
  // alone, so the error can read its name without a lock.
  if (!services_.Insert(entry.get())) {
    oru::detail::ThrowAt(ServiceEntryError({}, entry.get(), oru::kResultAlreadyExists), kSource,
                         kKeyTakenLine);
  }
}

void Database::UnregisterServiceInfo(oru::service_key_t key) {
  // The entry is not retired: it goes, with its instance, when its last holder lets it go,
  // after the lock below has been left.
  const EntryRef entry = services_.GetEntryByKey(key);
  // Waits for a running creation, which holds the write lock. Declared after entry, so the guard
  // is destroyed first and does not unlock an entry that is already gone.
  oru::lock_traits::ReadGuard guard(entry->Lock());
  (void)services_.Erase(key);
}

void Database::GetAvailableComponents(oru::iid_t iid, oru::types::vector_t<uint32_t>* out) {
  const ComponentRefs components = components_.FindAllByInterface(iid);
  oru::types::vector_t<uint32_t> ids(out->get_allocator());
  ids.reserve(components.size());
  for (const ComponentRef& component : components) ids.push_back(component->ClassId());
  out->swap(ids);
}

void Database::GetComponentInfo(oru::clsid_t clsid, tarvik::config::ComponentInfo* out) {
  const ComponentRef component = components_.GetComponent(clsid);
  tarvik::config::ComponentInfo info(*out);
  info.clsid = clsid;
  // The copy began with the caller's values, so a name or interfaces left there from an earlier
  // call have to be cleared.
  info.name.clear();
  info.settings_type_id = component->SettingsTypeId();
  info.construct_iface_id = component->ConstructInterfaceId();
  info.settings_iface_id = component->SettingsInterfaceId();
  info.interfaces.clear();
  info.interfaces.reserve(component->InterfaceIdList().size());
  for (const uint32_t iid : component->InterfaceIdList()) {
    tarvik::config::InterfaceInfo item;
    item.iid = iid;
    info.interfaces.push_back(std::move(item));
  }
  *out = std::move(info);
}

}  // namespace ulm::detail
