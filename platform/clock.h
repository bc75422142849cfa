// clock.h - millisecond tick counters since an arbitrary start, as the Windows calls behave.
//
// Both count the same monotonic clock, at the resolution of the system's timer interrupt (a few
// milliseconds, as on Windows); GetTickCount is its low 32 bits and wraps after about
// 49.7 days. Older systems lack the 64-bit counter: FindTickCount64 answers null there, and
// SimulateMissingTickCount64 makes it so here, for tests (set it before anything asks).
// Any thread may call every function.

#pragma once

#include <cstdint>

namespace platform {

using TickCount64Fn = uint64_t (*)();

[[nodiscard]] uint32_t GetTickCount() noexcept;
[[nodiscard]] uint64_t GetTickCount64() noexcept;

// The system's 64-bit tick function, looked up by name, or null when the system lacks it.
[[nodiscard]] TickCount64Fn FindTickCount64() noexcept;
void SimulateMissingTickCount64(bool missing) noexcept;

}  // namespace platform
