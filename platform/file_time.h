// file_time.h - conversion between Linux timespecs and Windows file times.

#pragma once

#include <time.h>

#include "platform/file.h"

namespace platform {

// 100-ns intervals between 1601-01-01 and 1970-01-01.
constexpr FileTime kUnixEpochAsFileTime = 116444736000000000ULL;

inline FileTime FileTimeFromTimespec(const timespec& ts) {
  return kUnixEpochAsFileTime + static_cast<FileTime>(ts.tv_sec) * 10000000ULL +
         static_cast<FileTime>(ts.tv_nsec) / 100;
}

inline timespec TimespecFromFileTime(FileTime ft) {
  const FileTime since_epoch = ft - kUnixEpochAsFileTime;
  timespec ts{};
  ts.tv_sec = static_cast<time_t>(since_epoch / 10000000ULL);
  ts.tv_nsec = static_cast<long>((since_epoch % 10000000ULL) * 100);
  return ts;
}

}  // namespace platform
