// flush_gate.h - how a flush that the host timer runs reaches its settings manager.
//
// Each flush runnable that the manager hands to the timer holds the manager's gate, never the
// manager: the timer may run or drop the runnable after the manager is gone. Run flushes the
// manager while the gate is open; Close, which the manager's destructor calls first, waits for a
// run in progress and shuts the gate, so that no later run reaches the manager.
// Thread safety: Run and Close may be called from any thread; lock_ guards manager_ and is held
// for the whole of a run. Lock order: the gate's lock, then the manager's.
// Ownership: shared by the manager and its pending runnables (std::shared_ptr).

#pragma once

#include "platform/critical_section.h"
#include "platform/thread_annotations.h"

namespace tarvik::settings_manager {

class SettingsManager;

class FlushGate {
 public:
  explicit FlushGate(SettingsManager* manager) noexcept : manager_(manager) {}
  FlushGate(const FlushGate&) = delete;
  FlushGate& operator=(const FlushGate&) = delete;

  void Run() noexcept ORU_EXCLUDES(lock_);
  void Close() noexcept ORU_EXCLUDES(lock_);

 private:
  platform::CriticalSection lock_;
  SettingsManager* manager_ ORU_GUARDED_BY(lock_);  // null once closed
};

}  // namespace tarvik::settings_manager
