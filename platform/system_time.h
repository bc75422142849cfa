// system_time.h - calendar time and file time, as the Windows structures and calls define them.
//
// A file time counts 100-ns units since 1 January 1601 (UTC or local, as its user decides), in
// two 32-bit halves, low first. A system time breaks a moment into calendar fields of 16 bits.
// The conversions fail with the invalid-parameter error (87) on a field out of range, or a file
// time above 0x7FFFFFFFFFFFFFFF; they are pure and any thread may call them.

#pragma once

#include <cstdint>

namespace platform {

struct SystemTime {
  uint16_t year = 0;          // 1601 to 30827
  uint16_t month = 0;         // 1 (January) to 12
  uint16_t day_of_week = 0;   // 0 (Sunday) to 6; ignored by SystemTimeToFileTime
  uint16_t day = 0;           // 1 to 31
  uint16_t hour = 0;          // 0 to 23
  uint16_t minute = 0;        // 0 to 59
  uint16_t second = 0;        // 0 to 59
  uint16_t milliseconds = 0;  // 0 to 999
};

struct FileTime {
  uint32_t low = 0;
  uint32_t high = 0;

  static constexpr FileTime FromValue(uint64_t value) noexcept {
    return FileTime{static_cast<uint32_t>(value), static_cast<uint32_t>(value >> 32)};
  }
  constexpr uint64_t Value() const noexcept { return (static_cast<uint64_t>(high) << 32) | low; }
};

constexpr uint64_t kFileTimeTicksPerSecond = 10'000'000;

[[nodiscard]] bool SystemTimeToFileTime(const SystemTime* system_time,
                                        FileTime* file_time) noexcept;
[[nodiscard]] bool FileTimeToSystemTime(const FileTime* file_time,
                                        SystemTime* system_time) noexcept;

// The current time (UTC) as a file time.
[[nodiscard]] FileTime GetSystemTimeAsFileTime() noexcept;

}  // namespace platform
