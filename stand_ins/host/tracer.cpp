// tracer.cpp - the host's tracer over malloc'ed record buffers.

#include "stand_ins/host/tracer.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "oru/result.h"

namespace stand_in::host {

// Lends malloc'ed buffers to record writers and tracks each in open_ with its level and size until
// it is committed or the tracer is destroyed. BeginRecord either creates a buffer or, for the
// enlarge level, replaces one; CommitRecord takes it out of the map, copies its text to the chosen
// sink and frees it. A writer must therefore commit the pointer it received last.
Tracer::Tracer(uint32_t threshold, Sink sink) : threshold_(threshold), sink_(sink) {}

Tracer::~Tracer() {
  for (auto& [buffer, open] : open_) std::free(buffer);
}

uint32_t Tracer::AddRef() {
  return ++refs_;
}

uint32_t Tracer::Release() {
  // Reaching zero has no effect; the count is there only for RefCount to report.
  return --refs_;
}

oru::ResultCode Tracer::QueryInterface(oru::iid_t iid, void** out) {
  if (iid == 0 || iid == oru::ITracer::kIid) {
    *out = static_cast<oru::ITracer*>(this);
    AddRef();
    return 0;
  }
  *out = nullptr;
  return oru::kResultInterfaceNotSupported;
}

oru::ResultCode Tracer::BeginRecord(uint32_t level, char** buffer, uint32_t size) {
  if (!buffer) return oru::kResultInvalidArgument;
  if (level != oru::kTraceEnlarge) {
    // *buffer is left untouched here, so a caller must look at the result before using it.
    if (level > threshold_.load(std::memory_order_relaxed)) return oru::kResultFalse;
    // malloc(0) may return null, which would look like exhausted memory; asking for at least one
    // byte avoids that.
    char* block = static_cast<char*>(std::malloc(std::max<uint32_t>(size, 1)));
    if (!block) return oru::kResultOutOfMemory;
    platform::MutexLock lock(mutex_);
    open_[block] = {level, size};
    largest_ = std::max(largest_, size);
    *buffer = block;
    return 0;
  }

  if (fail_enlargement_) return oru::kResultOutOfMemory;
  platform::MutexLock lock(mutex_);
  const auto it = open_.find(*buffer);
  if (it == open_.end()) return oru::kResultInvalidArgument;
  char* grown = static_cast<char*>(std::malloc(std::max<uint32_t>(size, 1)));
  if (!grown) return oru::kResultOutOfMemory;
  const OpenBuffer open = it->second;
  // Growing from 16 to 64 copies 16 bytes; shrinking from 64 to 16 also copies 16. The old block
  // is freed only after this, so a failed allocation leaves it usable.
  std::memcpy(grown, it->first, std::min(open.size, size));
  std::free(it->first);
  open_.erase(it);
  // The level given at the start is carried over, since the level argument is just the enlarge
  // request.
  open_[grown] = {open.level, size};
  largest_ = std::max(largest_, size);
  ++enlargements_;
  *buffer = grown;
  return 0;
}

oru::ResultCode Tracer::CommitRecord(char* buffer, uint32_t length) {
  Record record;
  {
    platform::MutexLock lock(mutex_);
    const auto it = open_.find(buffer);
    if (it == open_.end()) return oru::kResultInvalidArgument;
    const OpenBuffer open = it->second;
    open_.erase(it);
    // An overlong commit still uses up the record: the buffer is gone and can't be committed
    // again. A length equal to the size is accepted, as no terminator is needed.
    if (length > open.size) {
      std::free(buffer);
      return oru::kResultInvalidArgument;
    }
    record = {open.level, std::string(buffer, length)};
    if (sink_ == Sink::kCapture) records_.push_back(record);
  }
  std::free(buffer);
  if (sink_ == Sink::kStderr) {
    // Written from the local copy after unlocking, so slow output doesn't hold up other writers.
    std::string line = "[" + std::to_string(record.level) + "] " + record.text + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
  }
  return 0;
}

std::vector<Tracer::Record> Tracer::Records() const {
  platform::MutexLock lock(mutex_);
  return records_;
}

std::vector<std::string> Tracer::Texts(uint32_t level) const {
  platform::MutexLock lock(mutex_);
  std::vector<std::string> texts;
  for (const auto& record : records_) {
    if (record.level == level) texts.push_back(record.text);
  }
  return texts;
}

void Tracer::Clear() {
  platform::MutexLock lock(mutex_);
  records_.clear();
}

uint64_t Tracer::Enlargements() const {
  platform::MutexLock lock(mutex_);
  return enlargements_;
}

uint64_t Tracer::OpenRecords() const {
  platform::MutexLock lock(mutex_);
  return open_.size();
}

uint32_t Tracer::LargestBuffer() const {
  platform::MutexLock lock(mutex_);
  return largest_;
}

}  // namespace stand_in::host
