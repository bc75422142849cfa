// lock_without_semaphores.h - an RWLock whose Init could not create its semaphores, for the
// tests of what the lock does when it would have to wait.

#pragma once

#include <gtest/gtest.h>

#include "oru/result.h"
#include "oru/sync/rw_lock.h"
#include "platform/semaphore.h"
#include "platform/win32_error.h"

namespace oru_test {

// Inits the lock while the platform refuses to create its first semaphore.
inline void InitWithoutSemaphores(oru::RWLock& lock) {
  platform::FailSemaphoreCreation(1, platform::kErrorNotEnoughMemory);
  const oru::ResultCode init = lock.Init();
  platform::FailSemaphoreCreation(0, 0);
  EXPECT_EQ(init, oru::kResultOutOfMemory);
}

}  // namespace oru_test
