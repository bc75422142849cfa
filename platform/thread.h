// thread.h - thread and process identity and sleeping, as the Windows calls of those names behave.

#pragma once

#include <cstdint>

namespace platform {

// The kernel thread id of the calling thread; never 0.
uint32_t GetCurrentThreadId() noexcept;
// The id of this process.
uint32_t GetCurrentProcessId() noexcept;

// Suspends the calling thread for at least the given milliseconds; 0 yields.
void Sleep(uint32_t milliseconds) noexcept;

}  // namespace platform
