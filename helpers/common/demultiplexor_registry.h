// demultiplexor_registry.h - DemultiplexorRegistry, the lists of subscribers under the settings
// filter and under every hook and event demultiplexor, and the two ways of calling them.
//
// A registry keeps a global list and, by its variant, one to three keyed maps of lists: by name
// (a service or task name), by task type, by session id. String keys compare as unsigned UTF-16
// units, the shorter of two where one is a prefix of the other first: case-sensitive, nothing
// trimmed, the empty string an ordinary key. A subscriber stands at most once in one list
// (compared by its pointer as registered) and may stand in the global list and in any number of
// keyed lists at once; lists keep the order of registration. A key, once added, keeps its list
// (maybe empty) until the registry goes. Count() is the number of entries over all lists.
//
// No operation calls into a subscriber: Snapshot copies the subscribers that a call for a key
// must reach (global first, then name, task type, session id), each with its own reference, and
// Broadcast and VetoChain call that copy with the lock left, so a subscriber may register or
// unregister from inside its call; the change applies from the next call on, and the copy keeps
// an unregistered subscriber alive until the call is done. References that Remove drops are
// released after the lock is left.
//
// Thread safety: every member may be called from any thread. lock_ guards the lists and maps and
// is held only for their work and the copy. count_ changes under lock_ and may be read without
// it, so that a hook demultiplexor can read it under its own registration lock, never together
// with this one.
// Ownership: a plain member of its owner, never shared; memory from the owner's allocator; one
// reference to each subscriber per list entry, released when the entry or the registry goes.

#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <string_view>
#include <utility>

#include "oru/iallocator.h"
#include "oru/objptr.h"
#include "oru/result.h"
#include "oru/sync/scoped_critical_section.h"
#include "oru/types/basic_string.h"
#include "oru/types/vector.h"
#include "platform/critical_section.h"
#include "platform/thread_annotations.h"
#include "tarvik/task_manager/task_descriptor.h"

namespace tarvik::helpers {

// The keyed maps of a registry, beside its global list.
enum class RegistryKeys {
  kName = 1,            // by name
  kNameAndType = 2,     // by task name, by task type
  kNameTypeAndSession,  // by task name, by task type, by session id
};

template <class Subscriber, RegistryKeys Keys = RegistryKeys::kName>
class DemultiplexorRegistry {
 public:
  using SubscriberList = oru::types::vector_t<oru::objptr_t<Subscriber>>;
  template <class Key>
  struct Entry {
    Key key;
    SubscriberList subscribers;
  };
  using KeyEntry = Entry<oru::types::wstring_t>;
  using SessionEntry = Entry<uint32_t>;
  // The string-keyed maps.
  enum class StringMap { kName, kTaskType };

  // Null binds the lists to the process heap.
  explicit DemultiplexorRegistry(oru::IAllocator* allocator) noexcept
      : allocator_(allocator),
        global_(allocator_),
        names_(typename KeyEntries::allocator_type(allocator_)),
        types_(typename KeyEntries::allocator_type(allocator_)),
        sessions_(typename SessionEntries::allocator_type(allocator_)) {}
  DemultiplexorRegistry(const DemultiplexorRegistry&) = delete;
  DemultiplexorRegistry& operator=(const DemultiplexorRegistry&) = delete;

  // Adds to the global list; true when a new entry was made. Throws for want of memory, the
  // lists unchanged.
  [[nodiscard]] bool Add(Subscriber* subscriber) ORU_EXCLUDES(lock_) {
    oru::ScopedCriticalSection lock(lock_);
    return AddToListUnlocked(global_, subscriber);
  }
  // Adds to the list of the name; true when a new entry was made. A new key may stay behind with
  // an empty list when memory runs out.
  [[nodiscard]] bool AddForKey(const oru::types::wstring_t& name, Subscriber* subscriber)
      ORU_EXCLUDES(lock_) {
    oru::ScopedCriticalSection lock(lock_);
    return AddToListUnlocked(ListOfUnlocked(names_, name), subscriber);
  }
  [[nodiscard]] bool AddForKey(StringMap map, const oru::types::wstring_t& key,
                               Subscriber* subscriber) ORU_EXCLUDES(lock_) {
    static_assert(Keys != RegistryKeys::kName, "a registry by name alone has no task-type map");
    oru::ScopedCriticalSection lock(lock_);
    KeyEntries& entries = map == StringMap::kName ? names_ : types_;
    return AddToListUnlocked(ListOfUnlocked(entries, key), subscriber);
  }
  [[nodiscard]] bool AddForKey(uint32_t session_id, Subscriber* subscriber) ORU_EXCLUDES(lock_) {
    static_assert(Keys == RegistryKeys::kNameTypeAndSession, "only three keys have session ids");
    oru::ScopedCriticalSection lock(lock_);
    return AddToListUnlocked(ListOfUnlocked(sessions_, session_id), subscriber);
  }

  // Removes the subscriber from the global list and from every keyed list; the number of entries
  // removed, 0 when it stood nowhere. Throws for want of memory, the lists unchanged.
  [[nodiscard]] uint32_t Remove(Subscriber* subscriber) ORU_EXCLUDES(lock_) {
    SubscriberList removed(allocator_);
    {
      oru::ScopedCriticalSection lock(lock_);
      uint32_t found = CountInUnlocked(global_, subscriber);
      for (const KeyEntry& entry : names_) found += CountInUnlocked(entry.subscribers, subscriber);
      for (const KeyEntry& entry : types_) found += CountInUnlocked(entry.subscribers, subscriber);
      for (const SessionEntry& entry : sessions_) {
        found += CountInUnlocked(entry.subscribers, subscriber);
      }
      if (found == 0) return 0;
      removed.reserve(found);  // the only step that may fail, before anything moves
      TakeFromListUnlocked(global_, subscriber, removed);
      for (KeyEntry& entry : names_) TakeFromListUnlocked(entry.subscribers, subscriber, removed);
      for (KeyEntry& entry : types_) TakeFromListUnlocked(entry.subscribers, subscriber, removed);
      for (SessionEntry& entry : sessions_) {
        TakeFromListUnlocked(entry.subscribers, subscriber, removed);
      }
      count_.fetch_sub(found, std::memory_order_relaxed);
    }
    return removed.size();  // the references go here, outside the lock
  }

  // Appends to out the subscribers of a call for the name: the global ones, then the name's.
  // Throws for want of memory, out unchanged.
  void Snapshot(const oru::types::wstring_t& name, SubscriberList& out) ORU_EXCLUDES(lock_) {
    oru::ScopedCriticalSection lock(lock_);
    const SubscriberList* named = FindUnlocked(names_, name.view());
    out.reserve(out.size() + global_.size() + SizeOf(named));
    AppendUnlocked(global_, out);
    AppendKeySubscribersUnlocked(named, out);
  }
  // The same for a task or session: global, task name, task type, and for the three-key variant
  // the session id.
  void Snapshot(const task_manager::TaskDescriptor& descriptor, SubscriberList& out)
      ORU_EXCLUDES(lock_) {
    static_assert(Keys != RegistryKeys::kName, "a registry by name alone takes the name");
    oru::ScopedCriticalSection lock(lock_);
    const SubscriberList* named = FindUnlocked(names_, descriptor.task_name.view());
    const SubscriberList* typed = FindUnlocked(types_, descriptor.task_type.view());
    const SubscriberList* session = nullptr;
    if constexpr (Keys == RegistryKeys::kNameTypeAndSession) {
      session = FindUnlocked(sessions_, descriptor.session_id);
    }
    out.reserve(out.size() + global_.size() + SizeOf(named) + SizeOf(typed) + SizeOf(session));
    AppendUnlocked(global_, out);
    AppendKeySubscribersUnlocked(named, out);
    AppendKeySubscribersUnlocked(typed, out);
    AppendKeySubscribersUnlocked(session, out);
  }

  // An event: call(subscriber) for each subscriber of the snapshot for the key, in order; their
  // results are not looked at. An exception from a call ends the broadcast and goes on.
  template <class Key, class Call>
  void Broadcast(const Key& key, Call&& call) ORU_EXCLUDES(lock_) {
    SubscriberList snapshot(allocator_);
    Snapshot(key, snapshot);
    for (const oru::objptr_t<Subscriber>& subscriber : snapshot) (void)call(subscriber.get());
  }

  // A veto chain: call(subscriber) in snapshot order until one fails; that failure is the
  // result, and the subscribers behind it are not called. Success codes, 1 included, go on: 0
  // when every call succeeded or there was none.
  template <class Key, class Call>
  [[nodiscard]] oru::ResultCode VetoChain(const Key& key, Call&& call) ORU_EXCLUDES(lock_) {
    SubscriberList snapshot(allocator_);
    Snapshot(key, snapshot);
    for (const oru::objptr_t<Subscriber>& subscriber : snapshot) {
      const oru::ResultCode result = call(subscriber.get());
      if (oru::Failed(result)) return result;
    }
    return oru::kResultNoError;
  }

  // The number of entries over all lists.
  [[nodiscard]] uint32_t Count() const noexcept { return count_.load(std::memory_order_relaxed); }

 private:
  using KeyEntries = oru::types::vector_t<KeyEntry>;
  using SessionEntries = oru::types::vector_t<SessionEntry>;

  static std::u16string_view KeyOf(const KeyEntry& entry) noexcept { return entry.key.view(); }
  static uint32_t KeyOf(const SessionEntry& entry) noexcept { return entry.key; }
  static uint32_t SizeOf(const SubscriberList* list) noexcept { return list ? list->size() : 0; }

  template <class Entries, class Key>
  static auto LowerBound(Entries& entries, const Key& key) noexcept {
    return std::lower_bound(entries.begin(), entries.end(), key,
                            [](const auto& entry, const Key& k) { return KeyOf(entry) < k; });
  }

  // The list of the key, or null; a look-up only.
  template <class Entries, class Key>
  const SubscriberList* FindUnlocked(const Entries& entries, const Key& key) const
      ORU_REQUIRES(lock_) {
    const auto at = LowerBound(entries, key);
    return at != entries.end() && KeyOf(*at) == key ? &at->subscribers : nullptr;
  }

  // The list of the key, inserted empty when the key is new.
  SubscriberList& ListOfUnlocked(KeyEntries& entries, const oru::types::wstring_t& key)
      ORU_REQUIRES(lock_) {
    auto at = LowerBound(entries, key.view());
    if (at == entries.end() || KeyOf(*at) != key.view()) {
      oru::types::wstring_t own(key.data(), key.size(),
                                oru::types::wstring_t::allocator_type(allocator_.get()));
      at = entries.insert(at, KeyEntry{std::move(own), SubscriberList(allocator_)});
    }
    return at->subscribers;
  }
  SubscriberList& ListOfUnlocked(SessionEntries& entries, uint32_t key) ORU_REQUIRES(lock_) {
    auto at = LowerBound(entries, key);
    if (at == entries.end() || at->key != key) {
      at = entries.insert(at, SessionEntry{key, SubscriberList(allocator_)});
    }
    return at->subscribers;
  }

  template <class List>
  static auto FindIn(List& list, const Subscriber* subscriber) noexcept {
    return std::find_if(list.begin(), list.end(),
                        [subscriber](const auto& listed) { return listed.get() == subscriber; });
  }
  uint32_t CountInUnlocked(const SubscriberList& list, const Subscriber* subscriber) const
      ORU_REQUIRES(lock_) {
    return FindIn(list, subscriber) != list.end() ? 1 : 0;
  }

  bool AddToListUnlocked(SubscriberList& list, Subscriber* subscriber) ORU_REQUIRES(lock_) {
    if (FindIn(list, subscriber) != list.end()) return false;
    list.push_back(oru::objptr_t<Subscriber>(subscriber));
    count_.fetch_add(1, std::memory_order_relaxed);
    return true;
  }
  // Moves the subscriber's entry, with its reference, into removed (which has room for it).
  void TakeFromListUnlocked(SubscriberList& list, const Subscriber* subscriber,
                            SubscriberList& removed) ORU_REQUIRES(lock_) {
    const auto at = FindIn(list, subscriber);
    if (at == list.end()) return;
    removed.push_back(std::move(*at));
    list.erase(at);
  }

  void AppendUnlocked(const SubscriberList& list, SubscriberList& out) const ORU_REQUIRES(lock_) {
    for (const oru::objptr_t<Subscriber>& subscriber : list) out.push_back(subscriber);
  }
  // Appends a key's subscribers (null: the key has none) in their order, each referenced.
  void AppendKeySubscribersUnlocked(const SubscriberList* list, SubscriberList& out) const
      ORU_REQUIRES(lock_) {
    if (list) AppendUnlocked(*list, out);
  }

  const typename SubscriberList::allocator_type allocator_;
  mutable platform::CriticalSection lock_;
  SubscriberList global_ ORU_GUARDED_BY(lock_);
  KeyEntries names_ ORU_GUARDED_BY(lock_);
  KeyEntries types_ ORU_GUARDED_BY(lock_);
  SessionEntries sessions_ ORU_GUARDED_BY(lock_);
  std::atomic<uint32_t> count_{0};
};

}  // namespace tarvik::helpers
