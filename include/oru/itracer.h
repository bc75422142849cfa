// itracer.h - the host's tracer: records are begun at a level, filled and committed.
//
// BeginRecord answers 0 with a writable buffer of at least `size` bytes; any other answer means
// there is no record. Called with kTraceEnlarge in place of the level and the current buffer in
// *buffer, it enlarges that buffer, keeping its first bytes. CommitRecord emits `length` bytes
// (no terminating zero) as one record and ends it.

#pragma once

#include "oru/iobject.h"

namespace oru {

// Trace levels in use.
enum TraceLevel : uint32_t {
  kTraceLifecycle = 100,
  kTraceError = 300,
  kTraceWarning = 500,
  kTraceParameter = 600,
  kTraceProgress = 700,
  kTraceDetail = 800,
  kTraceVerbose = 900,
  kTraceEnlarge = 1000,  // not a level: asks BeginRecord to enlarge an existing buffer
};

struct ITracer : IObject {
  static constexpr iid_t kIid = 0x6ef3329b;

  [[nodiscard]] virtual ResultCode BeginRecord(uint32_t level, char** buffer, uint32_t size) = 0;
  [[nodiscard]] virtual ResultCode CommitRecord(char* buffer, uint32_t length) = 0;

 protected:
  ~ITracer() = default;
};

}  // namespace oru
