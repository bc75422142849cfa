// live_service.h - LiveService, the record of a running singleton that its service entry owns,
// and LiveServiceLink, the block that the record shares with the weak pointers bound to it.
//
// The record holds the instance, one usage of the module that made it (none for an instance of
// a runtime factory or a handler) and its link. The link outlives the record while weak
// pointers hold shares of it; its back pointer names the record until the record's instance is
// given up, and a weak pointer that finds it null treats the instance as gone. The record's
// destructor clears the back pointer under the link's lock before it drops its own share, so no
// weak pointer reaches a destroyed record, whoever destroys it. The weak-pointer ring and its
// count are kept here; the weak pointers link themselves in and out.
//
// Thread safety: a record is changed only by the holder of its entry's write lock. Every field
// of the link is guarded by the link's critical section (a leaf of the lock order: it comes
// after the entry's locks and the module entry's usage lock).
// Ownership: the record owns its instance reference, its module usage and one share of the
// link; the link is freed by the release of its last share.

#pragma once

#include <atomic>
#include <cstdint>

#include "helpers/common/memory_label.h"
#include "oru/iobject.h"
#include "oru/objptr.h"
#include "platform/critical_section.h"
#include "platform/thread_annotations.h"
#include "ulmgr/src/module_entry.h"

namespace ulm::detail {

class LiveService;

// The place of one bound weak pointer in its link's ring.
struct WeakRingHook {
  WeakRingHook* next = nullptr;
  WeakRingHook* previous = nullptr;
};

class LiveServiceLink {
 public:
  LiveServiceLink(const LiveServiceLink&) = delete;
  LiveServiceLink& operator=(const LiveServiceLink&) = delete;

  platform::CriticalSection& Lock() ORU_RETURN_CAPABILITY(lock_) { return lock_; }

  // One more share (a weak pointer binding); the lock must be held.
  void AddShareUnlocked() ORU_REQUIRES(lock_) { ++shares_; }
  // Drops one share under the lock; the last one frees the link (after the lock is left).
  static void ReleaseShare(LiveServiceLink* link) noexcept ORU_EXCLUDES(link->lock_);
  int32_t SharesUnlocked() const ORU_REQUIRES(lock_) { return shares_; }

  LiveService* BackUnlocked() const ORU_REQUIRES(lock_) { return back_; }
  void ClearBackUnlocked() ORU_REQUIRES(lock_) { back_ = nullptr; }
  // Puts the record back (an update's rollback of a commit that had given it up).
  void RestoreBackUnlocked(LiveService* record) ORU_REQUIRES(lock_) { back_ = record; }
  void ClearBack() ORU_EXCLUDES(lock_);

  // Seconds (clock.h) of the last time the instance was handed out; 0 when the record is new.
  uint64_t LastAccessUnlocked() const ORU_REQUIRES(lock_) { return last_access_; }
  void TouchUnlocked(uint64_t now) ORU_REQUIRES(lock_) { last_access_ = now; }
  void Touch(uint64_t now) ORU_EXCLUDES(lock_);

  uint32_t WeakCountUnlocked() const ORU_REQUIRES(lock_) { return weak_count_; }
  // A weak pointer binding: its hook goes to the end of the ring.
  void AppendWeakUnlocked(WeakRingHook* hook) ORU_REQUIRES(lock_) {
    hook->next = &ring_;
    hook->previous = ring_.previous;
    ring_.previous->next = hook;
    ring_.previous = hook;
    ++weak_count_;
  }
  // A weak pointer unbinding: its hook leaves the ring and is cleared; a hook that Free has
  // unhooked already is left alone.
  void RemoveWeakUnlocked(WeakRingHook* hook) ORU_REQUIRES(lock_) {
    if (!hook->next) return;
    hook->previous->next = hook->next;
    hook->next->previous = hook->previous;
    hook->next = nullptr;
    hook->previous = nullptr;
    --weak_count_;
  }

 private:
  friend class LiveService;
  explicit LiveServiceLink(LiveService* record) noexcept;
  ~LiveServiceLink() = default;

  // Unhooks every pointer still in the ring and frees the block.
  static void Free(LiveServiceLink* link) noexcept;

  platform::CriticalSection lock_;
  uint32_t weak_count_ ORU_GUARDED_BY(lock_) = 0;
  WeakRingHook ring_ ORU_GUARDED_BY(lock_);   // empty: points to itself
  int32_t shares_ ORU_GUARDED_BY(lock_) = 1;  // the record's
  LiveService* back_ ORU_GUARDED_BY(lock_);
  uint64_t last_access_ ORU_GUARDED_BY(lock_) = 0;
};

class LiveService final : public tag<0x535643> {  // 'SVC'
 public:
  // References the instance, counts one usage of the module entry (may be null) and makes the
  // link with this record as its back pointer.
  LiveService(oru::IObject* instance, ModuleEntry* module);
  LiveService(const LiveService&) = delete;
  LiveService& operator=(const LiveService&) = delete;
  // Clears the link's back pointer and drops the record's share, ends the module usage, then
  // releases the instance (which may run the service's own destruction).
  ~LiveService();

  oru::IObject* Instance() const noexcept { return instance_.get(); }
  LiveServiceLink* Link() const noexcept { return link_; }
  ModuleEntry* Module() const noexcept { return usage_.Entry(); }

  // How many records the process has made. Records are made under their entry's write lock, so
  // a collection pass that reads the same count before and after looking at an entry without a
  // record knows that the entry has not got one since.
  static uint64_t MadeCount() noexcept { return made_.load(); }

 private:
  inline static std::atomic<uint64_t> made_{0};
  oru::objptr_t<oru::IObject> instance_;
  LiveServiceLink* link_;
  ModuleUsage usage_;
};

}  // namespace ulm::detail
