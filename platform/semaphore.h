// semaphore.h - counting semaphores, as the Windows calls of these names behave.
//
// A semaphore is reached through the handle that CreateSemaphore gives and lives until
// CloseSemaphore. Failures answer null or false and set the last error (win32_error.h). A wait
// on a null handle fails with the invalid-handle error, as a wait on a handle that could not be
// created does on Windows. Any thread may call every function.
//
// Tests make creations fail with FailSemaphoreCreation, and see how many semaphores are open
// with OpenSemaphoreCount.

#pragma once

#include <cstdint>

namespace platform {

struct Semaphore;  // opaque; only the handle is seen

constexpr uint32_t kInfinite = 0xFFFFFFFF;

// What WaitForSemaphore answers.
enum WaitResult : uint32_t {
  kWaitObject0 = 0,  // signalled: the count was taken
  kWaitAbandoned = 0x80,
  kWaitTimeout = 0x102,
  kWaitFailed = 0xFFFFFFFF,  // see the last error
};

// Set when a release would raise the count above its maximum.
constexpr uint32_t kErrorTooManyPosts = 298;

// A semaphore with the given count and maximum, or null (initial below 0, maximum not above 0,
// initial above maximum: invalid parameter).
[[nodiscard]] Semaphore* CreateSemaphore(int32_t initial, int32_t maximum) noexcept;
// Raises the count by `count`; previous (may be null) receives the count before.
[[nodiscard]] bool ReleaseSemaphore(Semaphore* semaphore, int32_t count,
                                    int32_t* previous) noexcept;
// Waits until the count is above 0 and takes one, or until the time (ms, or kInfinite) is up.
[[nodiscard]] uint32_t WaitForSemaphore(Semaphore* semaphore, uint32_t milliseconds) noexcept;
// Frees the semaphore; the handle must no longer be used. No thread may still wait on it.
bool CloseSemaphore(Semaphore* semaphore) noexcept;

// The n-th creation from now (1 = the next) fails with the given error; with sticky, every
// later one too. n = 0 stops failing.
void FailSemaphoreCreation(uint32_t n, uint32_t win32_error, bool sticky = false) noexcept;
// Semaphores created and not yet closed, in the whole process.
[[nodiscard]] int64_t OpenSemaphoreCount() noexcept;

}  // namespace platform
