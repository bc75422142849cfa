// locks_bench.cpp - the two reader/writer locks, each against std::shared_mutex in the same run:
// uncontended shared locking, and readers contending with a writer.

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <shared_mutex>

#include "oru/sync/rw_lock.h"
#include "oru/sync/rw_spin_lock.h"
#include "platform/thread_annotations.h"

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

// The three locks behind one face, for the contended cases.
struct SharedMutexFace {
  bool Init() { return true; }
  bool Read() ORU_NO_THREAD_SAFETY_ANALYSIS {
    mutex.lock_shared();
    return true;
  }
  void EndRead() ORU_NO_THREAD_SAFETY_ANALYSIS { mutex.unlock_shared(); }
  bool Write() ORU_NO_THREAD_SAFETY_ANALYSIS {
    mutex.lock();
    return true;
  }
  void EndWrite() ORU_NO_THREAD_SAFETY_ANALYSIS { mutex.unlock(); }
  std::shared_mutex mutex;
};

struct RwSpinLockFace {
  bool Init() { return true; }
  bool Read() ORU_NO_THREAD_SAFETY_ANALYSIS { return lock.LockShared() == 0; }
  void EndRead() ORU_NO_THREAD_SAFETY_ANALYSIS { lock.UnlockShared(); }
  bool Write() ORU_NO_THREAD_SAFETY_ANALYSIS {
    lock.LockExclusive();
    return true;
  }
  void EndWrite() ORU_NO_THREAD_SAFETY_ANALYSIS { lock.UnlockExclusive(); }
  oru::RwSpinLock lock;
};

struct RWLockFace {
  bool Init() { return lock.Init() == 0; }
  bool Read() ORU_NO_THREAD_SAFETY_ANALYSIS { return lock.LockRead() == 0; }
  void EndRead() ORU_NO_THREAD_SAFETY_ANALYSIS { (void)lock.Unlock(); }
  bool Write() ORU_NO_THREAD_SAFETY_ANALYSIS { return lock.LockWrite() == 0; }
  void EndWrite() ORU_NO_THREAD_SAFETY_ANALYSIS { (void)lock.Unlock(); }
  oru::RWLock lock;
};

// What the threads of one contended run share. The writer rewrites every word of the record
// under the exclusive lock, so they are equal whenever it leaves; a reader that sees the first
// and the last differ was let in beside the writer.
constexpr int kRecordWords = 16;

template <class Face>
struct Contended {
  Face face;
  uint64_t record[kRecordWords] = {};
  std::atomic<uint64_t> torn{0};
  std::atomic<bool> failed{false};
};

// Thread 0 writes, every other thread reads, each once per iteration. The run checks its own
// answer once, at the end: a torn read or a failed lock call makes it an error, not a time.
template <class Face>
void ReadersAndAWriter(benchmark::State& state) {
  static Contended<Face>* shared = nullptr;
  const bool writer = state.thread_index() == 0;
  if (writer) {
    shared = new Contended<Face>;
    if (!shared->face.Init()) shared->failed = true;
  }
  for (auto _ : state) {  // the loop's start and end wait for every thread
    Contended<Face>& c = *shared;
    if (writer) {
      if (!c.face.Write()) {
        c.failed = true;
        continue;
      }
      const uint64_t next = c.record[0] + 1;
      for (uint64_t& word : c.record) {
        word = next;
        benchmark::ClobberMemory();
      }
      c.face.EndWrite();
    } else {
      if (!c.face.Read()) {
        c.failed = true;
        continue;
      }
      if (c.record[0] != c.record[kRecordWords - 1]) ++c.torn;
      c.face.EndRead();
    }
  }
  if (writer) {
    if (shared->failed) {
      state.SkipWithError("a lock call failed");
    } else if (shared->torn != 0) {
      state.SkipWithError("a reader was let in beside the writer");
    }
    delete shared;
    shared = nullptr;
  }
}

// 1, 4 and 16 readers, and one writer.
void ContendedThreads(benchmark::internal::Benchmark* b) {
  b->Threads(2)->Threads(5)->Threads(17)->UseRealTime();
}

}  // namespace

BENCHMARK(ReadersAndAWriter<RwSpinLockFace>)
    ->Name("RwSpinLockReadersAndAWriter/ours")
    ->Apply(ContendedThreads);
BENCHMARK(ReadersAndAWriter<SharedMutexFace>)
    ->Name("RwSpinLockReadersAndAWriter/base")
    ->Apply(ContendedThreads);
BENCHMARK(ReadersAndAWriter<RWLockFace>)
    ->Name("RWLockReadersAndAWriter/ours")
    ->Apply(ContendedThreads);
BENCHMARK(ReadersAndAWriter<SharedMutexFace>)
    ->Name("RWLockReadersAndAWriter/base")
    ->Apply(ContendedThreads);
BENCHMARK(RwSpinLockShared)->Name("RwSpinLockShared/ours");
BENCHMARK(SharedMutexShared)->Name("RwSpinLockShared/base");
BENCHMARK(RWLockRead)->Name("RWLockRead/ours");
BENCHMARK(SharedMutexShared)->Name("RWLockRead/base");
