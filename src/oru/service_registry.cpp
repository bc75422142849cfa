// service_registry.cpp - sorted entries under one critical section; releases outside it.

#include "oru/service_registry.h"

#include <algorithm>

#include "oru/catch_all.h"
#include "oru/result.h"
#include "oru/sync/scoped_critical_section.h"

namespace oru {

namespace {

// Room that UnregisterService keeps for the removed entries before it counts them.
constexpr std::size_t kRemovedReserve = 16;

}  // namespace

ServiceRegistry::~ServiceRegistry() {
  Clear();
}

ServiceRegistry::Entries::iterator ServiceRegistry::LowerBoundUnlocked(iid_t iid,
                                                                       service_key_t key) {
  return std::lower_bound(entries_.begin(), entries_.end(), std::pair{iid, key},
                          [](const Entry& entry, const std::pair<iid_t, service_key_t>& wanted) {
                            return entry.iid != wanted.first ? entry.iid < wanted.first
                                                             : entry.key < wanted.second;
                          });
}

bool ServiceRegistry::HasKeyUnlocked(service_key_t key) const {
  return std::any_of(entries_.begin(), entries_.end(),
                     [key](const Entry& entry) { return entry.key == key; });
}

ResultCode ServiceRegistry::GetInterface(iid_t iid, service_key_t key, void** out) {
  try {
    if (!out) return kResultInvalidArgument;
    if (key == 0 && (iid == IServiceRegistry::kIid || iid == IServiceLocator::kIid)) {
      return static_cast<IServiceRegistry*>(this)->QueryInterface(iid, out);
    }
    ScopedCriticalSection lock(lock_);
    auto it = LowerBoundUnlocked(iid, key);
    // Key 0 takes the entry of the smallest key; any other key only its own entry.
    if (it == entries_.end() || it->iid != iid || (key != 0 && it->key != key)) {
      return kResultInterfaceNotSupported;
    }
    return it->object->QueryInterface(iid, out);
  }
  ORU_CATCH_ALL_SILENTLY()
}

ResultCode ServiceRegistry::RegisterService(service_key_t key, const types::vector_t<iid_t>& iids,
                                            IObject* object) {
  try {
    if (!object && !iids.empty()) return kResultInvalidArgument;
    ScopedCriticalSection lock(lock_);
    if (HasKeyUnlocked(key)) return kResultAlreadyDone;
    // Room for every entry first, so that the call registers all of them or none.
    entries_.reserve(entries_.size() + iids.size());
    for (iid_t iid : iids) {
      auto it = LowerBoundUnlocked(iid, key);
      if (it != entries_.end() && it->iid == iid && it->key == key) continue;  // listed twice
      entries_.insert(it, Entry{iid, key, objptr_t<IObject>(object)});
    }
    return kResultNoError;
  }
  ORU_CATCH_ALL_SILENTLY()
}

ResultCode ServiceRegistry::UnregisterService(service_key_t key) {
  try {
    Entries removed;
    removed.reserve(kRemovedReserve);
    {
      ScopedCriticalSection lock(lock_);
      const auto matches = static_cast<std::size_t>(std::count_if(
          entries_.begin(), entries_.end(), [key](const Entry& e) { return e.key == key; }));
      if (matches == 0) return kResultFalse;
      // Room for every removed entry before the first one moves, so nothing is half moved.
      removed.reserve(matches);
      auto kept = entries_.begin();
      for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        if (it->key == key) {
          removed.push_back(std::move(*it));
        } else {
          if (kept != it) *kept = std::move(*it);
          ++kept;
        }
      }
      entries_.erase(kept, entries_.end());
    }
    return kResultNoError;  // `removed` releases its objects here, outside the lock
  }
  ORU_CATCH_ALL_SILENTLY()
}

void ServiceRegistry::Clear() noexcept {
  Entries old;
  {
    ScopedCriticalSection lock(lock_);
    old.swap(entries_);
  }
}

}  // namespace oru
