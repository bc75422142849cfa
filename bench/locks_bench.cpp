// locks_bench.cpp - uncontended shared locking of the two reader/writer locks, each against
// std::shared_mutex in the same run.

#include <benchmark/benchmark.h>

#include <shared_mutex>

#include "oru/sync/rw_lock.h"
#include "oru/sync/rw_spin_lock.h"

namespace {

void SharedMutexShared(benchmark::State& state) {
  std::shared_mutex mutex;
  for (auto _ : state) {
    mutex.lock_shared();
    benchmark::ClobberMemory();
    mutex.unlock_shared();
  }
}

void RwSpinLockShared(benchmark::State& state) {
  oru::RwSpinLock lock;
  for (auto _ : state) {
    benchmark::DoNotOptimize(lock.LockShared());
    benchmark::ClobberMemory();
    lock.UnlockShared();
  }
}

void RWLockRead(benchmark::State& state) {
  oru::RWLock lock;
  if (lock.Init() != 0) {
    state.SkipWithError("Init failed");
    return;
  }
  for (auto _ : state) {
    if (lock.LockRead() != 0) {
      state.SkipWithError("LockRead failed");
      break;
    }
    benchmark::ClobberMemory();
    benchmark::DoNotOptimize(lock.Unlock());
  }
}

}  // namespace

BENCHMARK(RwSpinLockShared)->Name("RwSpinLockShared/ours");
BENCHMARK(SharedMutexShared)->Name("RwSpinLockShared/base");
BENCHMARK(RWLockRead)->Name("RWLockRead/ours");
BENCHMARK(SharedMutexShared)->Name("RWLockRead/base");
