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

// A file time before 1970 gives a negative tv_sec and a tv_nsec in [0, 1e9), as POSIX wants.
inline timespec TimespecFromFileTime(const FileTime& ft) {
  const uint64_t value = ft.Value();
  const bool before_epoch = value < kUnixEpochAsFileTime;
  const uint64_t distance =
      before_epoch ? kUnixEpochAsFileTime - value : value - kUnixEpochAsFileTime;
  auto seconds = static_cast<int64_t>(distance / kFileTimeTicksPerSecond);
  auto ticks = static_cast<int64_t>(distance % kFileTimeTicksPerSecond);
  if (before_epoch) {
    seconds = -seconds;
    if (ticks != 0) {
      seconds -= 1;
      ticks = static_cast<int64_t>(kFileTimeTicksPerSecond) - ticks;
    }
  }
  timespec ts{};
  ts.tv_sec = static_cast<time_t>(seconds);
  ts.tv_nsec = static_cast<long>(ticks * 100);
  return ts;
}

}  // namespace platform
