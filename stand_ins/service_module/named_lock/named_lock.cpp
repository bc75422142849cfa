// named_lock.cpp - the shared locks by name, the lock objects and their factory.

#include "stand_ins/service_module/named_lock/named_lock.h"

#include <condition_variable>
#include <map>
#include <new>
#include <string>
#include <thread>
#include <utility>

#include "oru/result.h"
#include "oru/simple_object_base.h"
#include "platform/mutex.h"
#include "platform/thread_annotations.h"

namespace stand_in::service_module {
namespace {

// Gives out lock objects that share one recursive lock per name. Creating an object goes through
// the table, which maps the name to a weak pointer; the object keeps the strong one. From then on
// its Lock and Unlock go straight to the shared lock, without the table or its mutex.
class SharedLock {
 public:
  void Lock() ORU_EXCLUDES(mutex_) {
    const std::thread::id self = std::this_thread::get_id();
    platform::MutexLock lock(mutex_);
    while (depth_ != 0 && owner_ != self) lock.Wait(released_);
    owner_ = self;
    ++depth_;
  }

  [[nodiscard]] oru::ResultCode Unlock() ORU_EXCLUDES(mutex_) {
    {
      platform::MutexLock lock(mutex_);
      // A thread that does not own the lock changes nothing here.
      if (depth_ == 0 || owner_ != std::this_thread::get_id()) return oru::kResultNotLocked;
      if (--depth_ != 0) return oru::kResultNoError;
      owner_ = std::thread::id();
    }
    // Reached when the depth falls to 0; inner unlocks have returned above. One waiter is enough,
    // since one thread can take the lock.
    released_.notify_one();
    return oru::kResultNoError;
  }

  [[nodiscard]] NamedLockProbe Probe() ORU_EXCLUDES(mutex_) {
    platform::MutexLock lock(mutex_);
    return {depth_, depth_ != 0 && owner_ == std::this_thread::get_id()};
  }

 private:
  platform::Mutex mutex_;
  std::condition_variable released_;
  std::thread::id owner_ ORU_GUARDED_BY(mutex_);
  uint32_t depth_ ORU_GUARDED_BY(mutex_) = 0;
};

// The locks by name. A block-scope static: the module registers no exit handler of its own.
class LockTable {
 public:
  static LockTable& Instance() {
    static LockTable table;
    return table;
  }

  // The name's lock, made when no lock object holds one; expired names are dropped on the way.
  std::shared_ptr<SharedLock> Get(const std::u16string& name) ORU_EXCLUDES(mutex_) {
    platform::MutexLock lock(mutex_);
    // A new name gets an empty entry, which reads as expired just below.
    std::weak_ptr<SharedLock>& slot = locks_[name];
    std::shared_ptr<SharedLock> shared = slot.lock();
    if (!shared) {
      shared = std::make_shared<SharedLock>();
      slot = shared;
      // Must follow the assignment to slot: the sweep would otherwise erase this very entry and
      // leave slot dangling.
      DropExpiredUnlocked();
    }
    return shared;
  }

  // Adds no entry, unlike Get; an unknown name and an expired one both give null.
  std::shared_ptr<SharedLock> Find(const std::u16string& name) ORU_EXCLUDES(mutex_) {
    platform::MutexLock lock(mutex_);
    const auto it = locks_.find(name);
    return it == locks_.end() ? nullptr : it->second.lock();
  }

 private:
  void DropExpiredUnlocked() ORU_REQUIRES(mutex_) {
    for (auto it = locks_.begin(); it != locks_.end();) {
      it = it->second.expired() ? locks_.erase(it) : std::next(it);
    }
  }

  platform::Mutex mutex_;
  std::map<std::u16string, std::weak_ptr<SharedLock>> locks_ ORU_GUARDED_BY(mutex_);
};

class NamedLock final : public oru::SimpleObjectBase<oru::NoServiceStrategy, oru::INamedLock> {
 public:
  explicit NamedLock(std::shared_ptr<SharedLock> shared) noexcept : shared_(std::move(shared)) {}

  oru::ResultCode UnusedSlot3() noexcept override { return oru::kResultNotImplemented; }
  oru::ResultCode Lock() noexcept override {
    shared_->Lock();
    return oru::kResultNoError;
  }
  oru::ResultCode UnusedSlot5() noexcept override { return oru::kResultNotImplemented; }
  oru::ResultCode UnusedSlot6() noexcept override { return oru::kResultNotImplemented; }
  oru::ResultCode Unlock() noexcept override { return shared_->Unlock(); }

 private:
  const std::shared_ptr<SharedLock> shared_;
};

}  // namespace

oru::ResultCode NamedLockFactory::CreateLock(const char16_t* name, oru::INamedLock** out) noexcept {
  if (!name || !out) return oru::kResultInvalidArgument;
  *out = nullptr;
  try {
    // If the allocation throws, at most an expired table entry remains, which a later sweep drops,
    // and the caller's pointer stays null.
    auto* lock = new NamedLock(LockTable::Instance().Get(name));
    lock->AddRef();
    *out = lock;
    return oru::kResultNoError;
  } catch (const std::bad_alloc&) {
    return oru::kResultOutOfMemory;
  }
}

NamedLockProbe ProbeNamedLock(std::u16string_view name) {
  // The strong pointer keeps the lock alive while it is probed, even if its last lock object goes
  // meanwhile.
  const std::shared_ptr<SharedLock> shared = LockTable::Instance().Find(std::u16string(name));
  return shared ? shared->Probe() : NamedLockProbe{};
}

}  // namespace stand_in::service_module
