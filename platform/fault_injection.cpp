// fault_injection.cpp - the plan of injected file-layer failures.

#include "platform/fault_injection.h"

#include <atomic>

#include "platform/mutex.h"
#include "platform/win32_error.h"

namespace platform {

namespace {

// Keeps one countdown per file operation and answers each ask of the file layer from it.
// ShouldFail takes the mutex only while g_active is nonzero, so whatever changes a plan must also
// keep g_active equal to the number of plans with a nonzero countdown. Call counting is separate
// from the plans: it runs on atomics alone.
struct Plan {
  uint64_t remaining = 0;  // calls until the failure; 0: none planned
  uint32_t error = 0;
  bool sticky = false;
};

constexpr auto kOps = static_cast<std::size_t>(FileOperation::kCount);

Mutex g_mutex;
Plan g_plans[kOps] ORU_GUARDED_BY(g_mutex);
std::atomic<int> g_active{0};  // number of ops with a plan; lets the common path skip the lock
std::atomic<bool> g_counting{false};
std::atomic<uint64_t> g_counts[kOps];

}  // namespace

void InjectFault(FileOperation op, uint64_t nth, uint32_t win32_error, bool sticky) {
  MutexLock lock(g_mutex);
  Plan& plan = g_plans[static_cast<std::size_t>(op)];
  // The number moves only when a plan appears or goes; replacing a live plan by another leaves it
  // alone.
  if (plan.remaining == 0 && nth != 0) g_active.fetch_add(1);
  if (plan.remaining != 0 && nth == 0) g_active.fetch_sub(1);
  plan = Plan{nth, win32_error, sticky};
}

void ClearFaults() {
  MutexLock lock(g_mutex);
  for (auto& plan : g_plans) plan = Plan{};
  g_active.store(0);
}

void CountCalls(bool on) {
  if (on) {
    for (auto& count : g_counts) count.store(0, std::memory_order_relaxed);
  }
  g_counting.store(on, std::memory_order_release);
}

uint64_t CallCount(FileOperation op) {
  return g_counts[static_cast<std::size_t>(op)].load(std::memory_order_relaxed);
}

bool ShouldFail(FileOperation op) {
  if (g_counting.load(std::memory_order_relaxed)) {
    g_counts[static_cast<std::size_t>(op)].fetch_add(1, std::memory_order_relaxed);
  }
  if (g_active.load(std::memory_order_acquire) == 0) return false;
  MutexLock lock(g_mutex);
  Plan& plan = g_plans[static_cast<std::size_t>(op)];
  if (plan.remaining == 0) return false;
  // With nth = 3, two asks bring remaining down to 1 and pass, and the third fails. A sticky plan
  // stays at 1, so it goes on failing.
  if (plan.remaining > 1) {
    --plan.remaining;
    return false;
  }
  SetLastError(plan.error);
  if (!plan.sticky) {
    plan.remaining = 0;
    g_active.fetch_sub(1);
  }
  return true;
}

}  // namespace platform
