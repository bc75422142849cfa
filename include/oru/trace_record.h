// trace_record.h - oru::TraceRecord, one trace record being written on the writer's stack.
//
// The record asks the tracer for a 512-byte buffer at the level and, once the tracer has taken
// the record, keeps one reference to it. When the tracer is null, does not trace the level or
// fails, the record has no buffer and no reference (a refused record costs one call and no
// reference count), and a writer skips all formatting. A record that is not committed (through a
// TraceStream over it) is simply dropped; the tracer reference goes with the record.
// Thread safety: a record belongs to the thread that writes it; the tracer takes concurrent
// records.

#pragma once

#include <cstdint>

#include "oru/itracer.h"
#include "oru/objptr.h"

namespace oru {

class TraceRecord {
 public:
  static constexpr uint32_t kInitialSize = 512;

  TraceRecord(ITracer* tracer, uint32_t level) noexcept {
    if (!tracer || tracer->BeginRecord(level, &buffer_, kInitialSize) != 0 || !buffer_) {
      buffer_ = nullptr;
      return;
    }
    tracer_ = objptr_t<ITracer>(tracer);
  }
  TraceRecord(const objptr_t<ITracer>& tracer, uint32_t level) noexcept
      : TraceRecord(tracer.get(), level) {}
  TraceRecord(const TraceRecord&) = delete;
  TraceRecord& operator=(const TraceRecord&) = delete;

  // Whether the record was begun: only then is a stream built and written.
  explicit operator bool() const noexcept { return buffer_ != nullptr; }
  // The tracer of a begun record; null when there is none.
  ITracer* tracer() const noexcept { return tracer_.get(); }
  char* buffer() const noexcept { return buffer_; }

 private:
  objptr_t<ITracer> tracer_;
  char* buffer_ = nullptr;
};

}  // namespace oru
