// thread.h - thread identity and sleeping, as the Windows calls of those names behave.

#pragma once

#include <cstdint>

namespace platform {

// The kernel thread id of the calling thread; never 0.
uint32_t GetCurrentThreadId() noexcept;

// Suspends the calling thread for at least the given milliseconds; 0 yields.
void Sleep(uint32_t milliseconds) noexcept;

}  // namespace platform
