// datetime.h - calendar and time-zone helpers over the platform's system times and file times.
//
// Leap years and days before a month; conversions between system time and file time that throw
// TimeSystemError instead of answering false; the moment of a yearly time-zone change in a given
// year; and the local time-zone bias in minutes (UTC = local time + bias), with this year's
// daylight-saving period when the caller asks for it.
//
// Daylight time applies strictly after the change to daylight time and strictly before the
// change back. In zones whose daylight period spans the new year (the change to daylight time
// comes later in the year than the change back, as in the southern hemisphere) it applies after
// the first or before the second.
//
// Everything is stateless; any thread may call it. The time zone is the platform's.

#pragma once

#include <cstdint>

#include "oru/exceptions.h"
#include "platform/system_time.h"

namespace oru::datetime {

// A failed platform time call, with its mapped result code.
class ORU_VISIBLE TimeSystemError : public ExceptionBase<TimeSystemError, SystemException> {
 public:
  static constexpr char kWhat[] = "TimeSystemError";
  using ExceptionBase::ExceptionBase;
};

// Divisible by 4 and not by 100, or divisible by 400.
[[nodiscard]] bool IsLeapYear(int32_t year) noexcept;

// Days of the year before the month (index 0 = January to 11 = December). Throws
// CheckFailedException for an index out of that range.
[[nodiscard]] uint32_t DaysBeforeMonth(int32_t year, int32_t month_index);

// Throw TimeSystemError with the mapped platform error when the platform refuses.
[[nodiscard]] platform::FileTime SystemTimeToFileTime(const platform::SystemTime& time);
[[nodiscard]] platform::SystemTime FileTimeToSystemTime(const platform::FileTime& time);

// The moment in the given year of a yearly time-zone change (month, week 1 to 5 with 5 the last
// such weekday of the month, day of week, and time of day to the second). Throws TimeSystemError
// when the rule gives no valid date.
[[nodiscard]] platform::FileTime GetTransitionTime(const platform::SystemTime& rule, int32_t year);

// The local bias in minutes. With daylight false on entry: the zone's standard bias, and
// daylight stays false. With daylight true: whether daylight time applies at t (compared with
// the year's changes, which are local times) is answered in daylight, and the bias of that time
// is returned. A zone without daylight-saving rules answers its bias and clears daylight.
// Throws TimeSystemError when the zone cannot be had.
[[nodiscard]] int64_t GetLocalTimeBias(int32_t year, const platform::FileTime& t, bool& daylight);

}  // namespace oru::datetime
