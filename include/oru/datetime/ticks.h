// ticks.h - tick stamps with which idle times are measured, and the time between two of them.
//
// A tick stamp counts 100-ns units since system start: the 64-bit millisecond counter times
// 10,000, or, where the system lacks that counter, the 32-bit one (which wraps after about
// 49.7 days) times 10,000. ElapsedTicks adds a wrap span when the later stamp is below the
// earlier one: the largest signed 64-bit value with the 64-bit counter, 0x270FFFFFFFFF without.
//
// The counter function and the wrap span are looked up once per process, on first use, and never
// change; two threads that race through the lookup store the same values. Any thread may call
// every function.

#pragma once

#include <cstdint>

#include "platform/clock.h"

namespace oru::datetime {

using GetTickCount64Fn = platform::TickCount64Fn;

constexpr uint64_t kTicksPerMillisecond = 10'000;
// The wrap spans of stamps from the 64-bit and from the 32-bit counter.
constexpr uint64_t kTickCount64WrapSpan = 0x7FFFFFFFFFFFFFFF;
constexpr uint64_t kTickCountWrapSpan = 0x270FFFFFFFFF;  // 10,000 x 2^32, minus 1

// The system's 64-bit tick counter, or null when it has none; looked up once.
[[nodiscard]] GetTickCount64Fn ResolveGetTickCount64() noexcept;

// Now, as a tick stamp from the counter that ResolveGetTickCount64 chose.
[[nodiscard]] uint64_t GetTickStamp() noexcept;

// now - start; when now is below start (signed comparison) the counter wrapped between them and
// the wrap span of this process's stamps is added.
[[nodiscard]] int64_t ElapsedTicks(uint64_t now, uint64_t start) noexcept;
// The same with the wrap span given by the caller.
[[nodiscard]] int64_t ElapsedTicks(uint64_t now, uint64_t start, uint64_t wrap_span) noexcept;

}  // namespace oru::datetime
