// file_time.h - conversion between Linux timespecs and Windows file times.

#pragma once

#include <time.h>

#include "platform/system_time.h"

namespace platform {

// 100-ns intervals between 1601-01-01 and 1970-01-01.
constexpr uint64_t kUnixEpochAsFileTime = 116444736000000000ULL;

inline FileTime FileTimeFromTimespec(const timespec& ts) {
  return FileTime::FromValue(kUnixEpochAsFileTime +
                             static_cast<uint64_t>(ts.tv_sec) * kFileTimeTicksPerSecond +
                             static_cast<uint64_t>(ts.tv_nsec) / 100);
}

inline timespec TimespecFromFileTime(const FileTime& ft) {
  const uint64_t since_epoch = ft.Value() - kUnixEpochAsFileTime;
  timespec ts{};
  ts.tv_sec = static_cast<time_t>(since_epoch / kFileTimeTicksPerSecond);
  ts.tv_nsec = static_cast<long>((since_epoch % kFileTimeTicksPerSecond) * 100);
  return ts;
}

}  // namespace platform
