// live_service.cpp - the live-service record and its shared link.

#include "ulmgr/src/live_service.h"

#include <new>

#include "oru/std_errors.h"
#include "oru/sync/scoped_critical_section.h"

namespace ulm::detail {

// Ties a live-service record to a shared block that can outlast it. A new link starts with the
// record's single share and an empty ring. On destruction the record first cuts the back pointer,
// then gives up its share, its module usage and its instance; whoever drops the last share frees
// the block.
LiveServiceLink::LiveServiceLink(LiveService* record) noexcept : back_(record) {
  oru::ScopedCriticalSection lock(lock_);
  ring_.next = &ring_;
  ring_.previous = &ring_;
}

void LiveServiceLink::ReleaseShare(LiveServiceLink* link) noexcept {
  bool last = false;
  {
    oru::ScopedCriticalSection lock(link->lock_);
    // The result is kept in a local because, once the lock is left, another holder may free the
    // link.
    last = --link->shares_ == 0;
  }
  if (last) Free(link);
}

void LiveServiceLink::Free(LiveServiceLink* link) noexcept {
  {
    // The lock lives inside the block, so this scope must close before the delete.
    oru::ScopedCriticalSection lock(link->lock_);
    WeakRingHook* hook = link->ring_.next;
    while (hook != &link->ring_) {
      WeakRingHook* next = hook->next;
      hook->next = nullptr;
      hook->previous = nullptr;
      hook = next;
    }
    link->ring_.next = &link->ring_;
    link->ring_.previous = &link->ring_;
    link->weak_count_ = 0;
    link->shares_ = 0;
  }
  delete link;
}

void LiveServiceLink::ClearBack() {
  oru::ScopedCriticalSection lock(lock_);
  back_ = nullptr;
}

void LiveServiceLink::Touch(uint64_t now) {
  oru::ScopedCriticalSection lock(lock_);
  last_access_ = now;
}

LiveService::LiveService(oru::IObject* instance, ModuleEntry* module) : instance_(instance) {
  made_.fetch_add(1);
  link_ = new (std::nothrow) LiveServiceLink(this);
  if (!link_) oru::ThrowBadAlloc();
  if (module) usage_ = module->AddUsage();
}

LiveService::~LiveService() {
  {
    oru::ScopedCriticalSection lock(link_->Lock());
    link_->ClearBackUnlocked();
  }
  LiveServiceLink::ReleaseShare(link_);
  ModuleEntry::ReleaseUsage(usage_);
  instance_.reset();
}

}  // namespace ulm::detail
