// tracer.h - the host's tracer as tests and the demo host see it.
//
// Hands out a record buffer for every level at or below its threshold (a level above it is
// answered with 1, "False", and no buffer), enlarges a begun buffer on a request with level 1000
// (always into a new block, so a writer that keeps a stale pointer shows up under ASan), and on
// commit either captures the record's level and text (for tests) or writes it to stderr (for
// the demo host). A switch makes every enlargement fail with 0x80000041.
// Thread safety: every member may be called from any thread; mutex_ guards the open buffers and
// the captured records; the threshold and the switch are atomics read without the lock.
// Ownership: reference counted like any framework object, but the count never destroys it: tests
// keep it on the stack. Buffers of records that were begun and never committed (a writer may
// simply drop a record) are freed when the tracer goes.

#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "oru/itracer.h"
#include "platform/mutex.h"
#include "platform/thread_annotations.h"

namespace stand_in::host {

class Tracer final : public oru::ITracer {
 public:
  enum class Sink { kCapture, kStderr };
  struct Record {
    uint32_t level;
    std::string text;
  };

  explicit Tracer(uint32_t threshold = oru::kTraceVerbose, Sink sink = Sink::kCapture);
  Tracer(const Tracer&) = delete;
  Tracer& operator=(const Tracer&) = delete;
  ~Tracer();

  uint32_t AddRef() override;
  uint32_t Release() override;
  oru::ResultCode QueryInterface(oru::iid_t iid, void** out) override;

  oru::ResultCode BeginRecord(uint32_t level, char** buffer, uint32_t size) override;
  oru::ResultCode CommitRecord(char* buffer, uint32_t length) override;

  // Levels above the threshold are not traced.
  void SetThreshold(uint32_t level) { threshold_ = level; }
  // From now on every enlargement fails (and leaves the buffer as it was), or works again.
  void FailEnlargement(bool fail) { fail_enlargement_ = fail; }

  std::vector<Record> Records() const;
  // The texts of the captured records of one level, in commit order.
  std::vector<std::string> Texts(uint32_t level) const;
  void Clear();
  uint64_t Enlargements() const;   // successful ones
  uint64_t OpenRecords() const;    // begun and not yet committed
  uint32_t LargestBuffer() const;  // the largest size a buffer ever had
  uint32_t RefCount() const { return refs_.load(); }

 private:
  struct OpenBuffer {
    uint32_t level;
    uint32_t size;
  };

  std::atomic<uint32_t> refs_{1};
  std::atomic<uint32_t> threshold_;
  std::atomic<bool> fail_enlargement_{false};
  const Sink sink_;
  mutable platform::Mutex mutex_;
  std::unordered_map<char*, OpenBuffer> open_ ORU_GUARDED_BY(mutex_);
  std::vector<Record> records_ ORU_GUARDED_BY(mutex_);
  uint64_t enlargements_ ORU_GUARDED_BY(mutex_) = 0;
  uint32_t largest_ ORU_GUARDED_BY(mutex_) = 0;
};

}  // namespace stand_in::host
