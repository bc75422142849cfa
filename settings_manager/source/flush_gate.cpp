// flush_gate.cpp - a timer's flush run against the manager's destruction.

#include "settings_manager/source/flush_gate.h"

#include "oru/sync/scoped_critical_section.h"
#include "settings_manager/source/settings_manager.h"

namespace tarvik::settings_manager {

void FlushGate::Run() noexcept {
  oru::ScopedCriticalSection lock(lock_);
  if (manager_) manager_->FlushStorage();
}

void FlushGate::Close() noexcept {
  oru::ScopedCriticalSection lock(lock_);
  manager_ = nullptr;
}

}  // namespace tarvik::settings_manager
