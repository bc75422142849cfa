// record_tracer.h - a tracer for tests that keeps every committed record's level and text.
//
// Takes every level up to its threshold; records are kept in commit order. Never deletes itself.
// Thread safety: one mutex guards the records.

#pragma once

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "oru/itracer.h"

namespace oru_test {

class RecordTracer final : public oru::ITracer {
 public:
  struct Record {
    uint32_t level;
    std::string text;
  };

  explicit RecordTracer(uint32_t threshold = 900) : threshold_(threshold) {}

  uint32_t AddRef() override { return ++refs_; }
  uint32_t Release() override { return --refs_; }
  oru::ResultCode QueryInterface(oru::iid_t iid, void** out) override {
    if (iid != 0 && iid != kIid) {
      *out = nullptr;
      return oru::Code(0x80000001);
    }
    *out = static_cast<oru::ITracer*>(this);
    AddRef();
    return 0;
  }

  // Each buffer carries its record's level in a header in front of what the caller sees.
  oru::ResultCode BeginRecord(uint32_t level, char** buffer, uint32_t size) override {
    if (level == oru::kTraceEnlarge) {
      void* grown = std::realloc(*buffer - kHeader, kHeader + size);
      if (!grown) return oru::Code(0x80000041);
      *buffer = static_cast<char*>(grown) + kHeader;
      return 0;
    }
    if (level > threshold_) return 1;
    char* block = static_cast<char*>(std::malloc(kHeader + size));
    if (!block) return oru::Code(0x80000041);
    std::memcpy(block, &level, sizeof level);
    *buffer = block + kHeader;
    return 0;
  }

  oru::ResultCode CommitRecord(char* buffer, uint32_t length) override {
    uint32_t level = 0;
    std::memcpy(&level, buffer - kHeader, sizeof level);
    {
      std::lock_guard lock(mutex_);
      records_.push_back({level, std::string(buffer, length)});
    }
    std::free(buffer - kHeader);
    return 0;
  }

  std::vector<Record> Records() const {
    std::lock_guard lock(mutex_);
    return records_;
  }
  uint32_t RefCount() const { return refs_.load(); }

 private:
  std::atomic<uint32_t> refs_{1};
  uint32_t threshold_;
  static constexpr std::size_t kHeader = 16;
  mutable std::mutex mutex_;  // guards records_
  std::vector<Record> records_;
};

}  // namespace oru_test
