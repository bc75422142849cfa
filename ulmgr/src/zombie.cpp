// zombie.cpp - the zombie's manager pointer.

#include "ulmgr/src/zombie.h"

#include "oru/sync/scoped_critical_section.h"

namespace ulm::detail {

void Zombie::SetManager(ulm::IServiceManager* manager) {
  oru::ScopedCriticalSection lock(lock_);
  manager_ = manager;
}

// References that GetManager already handed out stay counted; only later calls get none.
void Zombie::ClearManager() {
  oru::ScopedCriticalSection lock(lock_);
  manager_ = nullptr;
}

oru::objptr_t<ulm::IServiceManager> Zombie::GetManager() {
  oru::ScopedCriticalSection lock(lock_);
  // The result is built before the lock is released, so a concurrent ClearManager waits until the
  // reference is taken.
  return oru::objptr_t<ulm::IServiceManager>(manager_);
}

}  // namespace ulm::detail
