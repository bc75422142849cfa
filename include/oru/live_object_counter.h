// live_object_counter.h - the module's count of live counted objects.
//
// Every counted object of this module (oru::Object, oru::SimpleObjectBase, RefCountBase and the
// hand-made counted objects) adds one for as long as it exists; static factories and AutoObject
// instances do not. oruCanUnloadModule reads the count: the module may go only when it is 0.
// Each module that links the runtime has its own count (hidden visibility).
//
// Thread safety: changed only by atomic increment and decrement; a read is a snapshot.

#pragma once

#include <atomic>
#include <cstdint>

namespace oru {

namespace detail {
extern std::atomic<int32_t> g_live_objects;
}  // namespace detail

class LiveObjectCounter {
 public:
  static void Increment() noexcept {
    detail::g_live_objects.fetch_add(1, std::memory_order_relaxed);
  }
  static void Decrement() noexcept {
    detail::g_live_objects.fetch_sub(1, std::memory_order_release);
  }
  static int32_t Value() noexcept { return detail::g_live_objects.load(std::memory_order_acquire); }
};

namespace detail {

// A base without data: an object counts itself from the moment this base is built until it is
// destroyed, so a construction abandoned by an exception restores the count on its own.
class ObjectModuleAutoLock {
 public:
  ObjectModuleAutoLock() noexcept { LiveObjectCounter::Increment(); }
  ObjectModuleAutoLock(const ObjectModuleAutoLock&) noexcept { LiveObjectCounter::Increment(); }
  ObjectModuleAutoLock& operator=(const ObjectModuleAutoLock&) noexcept = default;
  ~ObjectModuleAutoLock() { LiveObjectCounter::Decrement(); }
};

}  // namespace detail
}  // namespace oru
