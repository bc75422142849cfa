// clock.cpp - tick counters over CLOCK_MONOTONIC_COARSE: the Windows counters advance with the
// system's timer interrupt (10 to 16 ms), so a coarse clock serves their callers as well, at a
// fraction of the cost of a fine one on the hot paths that stamp every access.

#include "platform/clock.h"

#include <time.h>

#include <atomic>

namespace platform {

namespace {

std::atomic<bool> g_missing_tick_count64{false};

uint64_t MonotonicMilliseconds() noexcept {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
}

}  // namespace

uint32_t GetTickCount() noexcept {
  return static_cast<uint32_t>(MonotonicMilliseconds());
}

uint64_t GetTickCount64() noexcept {
  return MonotonicMilliseconds();
}

TickCount64Fn FindTickCount64() noexcept {
  if (g_missing_tick_count64.load(std::memory_order_relaxed)) return nullptr;
  return &GetTickCount64;
}

void SimulateMissingTickCount64(bool missing) noexcept {
  g_missing_tick_count64.store(missing, std::memory_order_relaxed);
}

}  // namespace platform
