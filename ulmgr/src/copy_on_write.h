// copy_on_write.h - CopyOnWriteList<Snapshot>, the holder behind the service and component
// lists: readers take the current snapshot, writers change it in place or through a copy.
//
// GetSnapshot hands out the current snapshot with a reference taken under the list's critical
// section; the reader then reads it without any lock, and it stays unchanged for as long as it
// is held. Modify applies a change under the critical section: in place when only the list
// holds the current snapshot (no reader can see it), else to a copy that replaces the current
// one when the change succeeds. A change that fails (answers false or throws) leaves the current
// snapshot as it was; an in-place change must itself leave the snapshot whole when it throws.
// A replaced snapshot is released after the critical section is left.
// Snapshots are counted through CountedSnapshot: the count starts at 0, a copy starts afresh.
//
// Thread safety: every member may be called from any thread. lock_ guards current_; it is a
// leaf: nothing else is locked, and nothing is called out, while it is held.
// Ownership: the list holds one reference to its current snapshot.

#pragma once

#include <atomic>
#include <cstdint>
#include <utility>

#include "oru/objptr.h"
#include "oru/sync/scoped_critical_section.h"
#include "platform/critical_section.h"
#include "platform/thread_annotations.h"

namespace ulm::detail {

template <class Derived>
class CountedSnapshot {
 public:
  CountedSnapshot() noexcept = default;
  CountedSnapshot(const CountedSnapshot&) noexcept {}
  CountedSnapshot& operator=(const CountedSnapshot&) = delete;

  uint32_t AddRef() noexcept { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }
  uint32_t Release() noexcept {
    const uint32_t count = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (count == 0) delete static_cast<Derived*>(this);
    return count;
  }
  // Acquire: the reads of a reader that has let go happen before a change made in place.
  uint32_t UseCount() const noexcept { return refs_.load(std::memory_order_acquire); }

 protected:
  ~CountedSnapshot() = default;

 private:
  std::atomic<uint32_t> refs_{0};
};

template <class Snapshot>
class CopyOnWriteList {
 public:
  CopyOnWriteList() : current_(new Snapshot) {}
  CopyOnWriteList(const CopyOnWriteList&) = delete;
  CopyOnWriteList& operator=(const CopyOnWriteList&) = delete;

  [[nodiscard]] oru::objptr_t<Snapshot> GetSnapshot() const ORU_EXCLUDES(lock_) {
    oru::ScopedCriticalSection lock(lock_);
    return current_;
  }

  // change(Snapshot&) -> bool, see the top of this file.
  template <class Change>
  bool Modify(Change&& change) ORU_EXCLUDES(lock_) {
    oru::objptr_t<Snapshot> replaced;  // released after the lock is left
    oru::ScopedCriticalSection lock(lock_);
    if (current_->UseCount() == 1) return change(*current_.get());
    oru::objptr_t<Snapshot> copy(new Snapshot(*current_.get()));
    if (!change(*copy.get())) return false;
    replaced = std::exchange(current_, std::move(copy));
    return true;
  }

  // visit(const Snapshot&) under the critical section, for the scans that read what a content
  // swap changes; it must not call out.
  template <class Visit>
  auto VisitCurrent(Visit&& visit) const ORU_EXCLUDES(lock_) {
    oru::ScopedCriticalSection lock(lock_);
    return visit(static_cast<const Snapshot&>(*current_.get()));
  }

  // Puts a new empty snapshot in and hands the former one over with the list's reference.
  [[nodiscard]] oru::objptr_t<Snapshot> DetachAll() ORU_EXCLUDES(lock_) {
    oru::objptr_t<Snapshot> empty(new Snapshot);
    oru::ScopedCriticalSection lock(lock_);
    return std::exchange(current_, std::move(empty));
  }

 private:
  mutable platform::CriticalSection lock_;
  oru::objptr_t<Snapshot> current_ ORU_GUARDED_BY(lock_);
};

}  // namespace ulm::detail
