// ticks.cpp - the once-only lookups of the tick counter and the wrap span.

#include "oru/datetime/ticks.h"

#include <atomic>

namespace oru::datetime {

namespace {

// Racing first calls compute the same values, so relaxed stores suffice; the done flag is
// published after the value so that a reader that sees it also sees the value.
std::atomic<GetTickCount64Fn> g_tick_count64{nullptr};
std::atomic<bool> g_tick_count64_done{false};
std::atomic<uint64_t> g_wrap_span{0};
std::atomic<bool> g_wrap_span_done{false};

}  // namespace

GetTickCount64Fn ResolveGetTickCount64() noexcept {
  if (!g_tick_count64_done.load(std::memory_order_acquire)) {
    g_tick_count64.store(platform::FindTickCount64(), std::memory_order_relaxed);
    g_tick_count64_done.store(true, std::memory_order_release);
  }
  return g_tick_count64.load(std::memory_order_relaxed);
}

uint64_t GetTickStamp() noexcept {
  if (const GetTickCount64Fn tick_count64 = ResolveGetTickCount64()) {
    return tick_count64() * kTicksPerMillisecond;
  }
  return uint64_t{platform::GetTickCount()} * kTicksPerMillisecond;
}

int64_t ElapsedTicks(uint64_t now, uint64_t start) noexcept {
  if (!g_wrap_span_done.load(std::memory_order_acquire)) {
    g_wrap_span.store(ResolveGetTickCount64() ? kTickCount64WrapSpan : kTickCountWrapSpan,
                      std::memory_order_relaxed);
    g_wrap_span_done.store(true, std::memory_order_release);
  }
  return ElapsedTicks(now, start, g_wrap_span.load(std::memory_order_relaxed));
}

int64_t ElapsedTicks(uint64_t now, uint64_t start, uint64_t wrap_span) noexcept {
  // Unsigned arithmetic, so that no step overflows a signed value.
  if (static_cast<int64_t>(now) >= static_cast<int64_t>(start)) {
    return static_cast<int64_t>(now - start);
  }
  return static_cast<int64_t>(now - start + wrap_span);
}

}  // namespace oru::datetime
