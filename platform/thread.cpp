// thread.cpp - thread ids from gettid(), Sleep over the standard library.

#include "platform/thread.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace platform {

uint32_t GetCurrentThreadId() noexcept {
  thread_local const uint32_t id = static_cast<uint32_t>(::syscall(SYS_gettid));
  return id;
}

uint32_t GetCurrentProcessId() noexcept {
  return static_cast<uint32_t>(::getpid());
}

void Sleep(uint32_t milliseconds) noexcept {
  if (milliseconds == 0) {
    std::this_thread::yield();
    return;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

}  // namespace platform
