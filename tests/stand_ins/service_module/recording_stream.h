// recording_stream.h - a memory stream that logs the calls that change it and fails on demand.
//
// Wraps a real memory stream (oru::detail::CreateMemoryIO) over its own bytes. Every SetSize,
// Write and Flush is logged as "SetSize <n>", "Write <n>", "Flush"; a chosen code can be
// injected into the next Write or SetSize, or into every one from then on.
// Thread safety: one thread at a time, like the stream it wraps.
// Ownership: reference counted (SimpleObjectBase); make it with Make.

#pragma once

#include <string>
#include <vector>

#include "oru/iio.h"
#include "oru/memory_io.h"
#include "oru/objptr.h"
#include "oru/result.h"
#include "oru/service_strategy.h"
#include "oru/simple_object_base.h"

namespace oru_test {

class RecordingStream final : public oru::SimpleObjectBase<oru::NoServiceStrategy, oru::IIO> {
 public:
  static oru::objptr_t<RecordingStream> Make(const std::string& bytes = "");

  oru::ResultCode Read(void* buffer, uint32_t size, uint32_t* read) override;
  oru::ResultCode Write(const void* buffer, uint32_t size, uint32_t* written) override;
  oru::ResultCode Seek(uint32_t origin, int64_t offset, uint64_t* position) override;
  oru::ResultCode Tell(uint64_t* position) override;
  oru::ResultCode GetSize(uint64_t* size) override;
  oru::ResultCode SetSize(uint64_t size) override;
  oru::ResultCode Flush() override;

  std::string bytes() const;
  const std::vector<std::string>& calls() const { return calls_; }
  void ClearCalls() { calls_.clear(); }
  // The next Write (or SetSize) answers code without doing anything; sticky: every one.
  void FailWrite(oru::ResultCode code, bool sticky = false);
  void FailSetSize(oru::ResultCode code);
  void StopFailing();

 private:
  RecordingStream() = default;

  oru::detail::ByteVector bytes_;
  oru::objptr_t<oru::IIO> inner_;
  std::vector<std::string> calls_;
  oru::ResultCode write_failure_ = 0;
  bool sticky_ = false;
  oru::ResultCode size_failure_ = 0;
};

}  // namespace oru_test
