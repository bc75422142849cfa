// recording_stream.cpp - the logging and failing memory stream of the tests.

#include "tests/stand_ins/service_module/recording_stream.h"

#include <cstring>
#include <stdexcept>
#include <utility>

namespace oru_test {

// Calls are passed on to a memory stream that works over the object's own bytes, while those that
// change the stream are logged first and may be answered with an injected code instead. The bytes
// are filled before the inner stream is made over them, and tests read them back through bytes().
// A failure code of 0 means that nothing is injected.
oru::objptr_t<RecordingStream> RecordingStream::Make(const std::string& bytes) {
  oru::objptr_t<RecordingStream> stream(new RecordingStream);
  stream->bytes_.resize(bytes.size());
  // Skipped for an empty string, where the vector's data pointer may be null.
  if (!bytes.empty()) std::memcpy(stream->bytes_.data(), bytes.data(), bytes.size());
  if (oru::Failed(oru::detail::CreateMemoryIO(&stream->bytes_, stream->inner_.put()))) {
    throw std::runtime_error("no memory stream");
  }
  return stream;
}

oru::ResultCode RecordingStream::Read(void* buffer, uint32_t size, uint32_t* read) {
  return inner_->Read(buffer, size, read);
}

oru::ResultCode RecordingStream::Write(const void* buffer, uint32_t size, uint32_t* written) {
  // Logged before the failure check, so refused writes show up in calls() too.
  calls_.push_back("Write " + std::to_string(size));
  if (write_failure_) {
    const oru::ResultCode code = write_failure_;
    // A one-time failure is used up here; a sticky one stays until StopFailing or another
    // FailWrite.
    if (!sticky_) write_failure_ = 0;
    if (written) *written = 0;
    return code;
  }
  return inner_->Write(buffer, size, written);
}

oru::ResultCode RecordingStream::Seek(uint32_t origin, int64_t offset, uint64_t* position) {
  return inner_->Seek(origin, offset, position);
}

oru::ResultCode RecordingStream::Tell(uint64_t* position) {
  return inner_->Tell(position);
}

oru::ResultCode RecordingStream::GetSize(uint64_t* size) {
  return inner_->GetSize(size);
}

oru::ResultCode RecordingStream::SetSize(uint64_t size) {
  calls_.push_back("SetSize " + std::to_string(size));
  // Returns the code and clears it in one step, so an injected SetSize failure hits one call;
  // sticky_ plays no part here.
  if (size_failure_) return std::exchange(size_failure_, 0);
  return inner_->SetSize(size);
}

oru::ResultCode RecordingStream::Flush() {
  calls_.push_back("Flush");
  return inner_->Flush();
}

std::string RecordingStream::bytes() const {
  return std::string(bytes_.begin(), bytes_.end());
}

void RecordingStream::FailWrite(oru::ResultCode code, bool sticky) {
  write_failure_ = code;
  sticky_ = sticky;
}

void RecordingStream::FailSetSize(oru::ResultCode code) {
  size_failure_ = code;
}

void RecordingStream::StopFailing() {
  write_failure_ = 0;
  sticky_ = false;
  size_failure_ = 0;
}

}  // namespace oru_test
