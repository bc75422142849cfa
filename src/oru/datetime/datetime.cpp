// datetime.cpp - calendar arithmetic and the time-zone bias over the platform's calls.

#include "oru/datetime/datetime.h"

#include "oru/result.h"
#include "platform/time_zone.h"
#include "platform/win32_error.h"

namespace oru::datetime {

namespace {

// Where the date-time helpers' own failures say they were raised.
constexpr char kSource[] = "oru\\system\\datetime\\windows/datetime";
// These numbers are reported as the place of failure in TimeSystemError. They are fixed values, so
// moving code here does not change what the exceptions say.
constexpr int32_t kSystemTimeToFileTimeLine = 26;
constexpr int32_t kFileTimeToSystemTimeLine = 32;
constexpr int32_t kTimeZoneLine = 93;

// Counts for a common year; DaysBeforeMonth adds the leap day.
constexpr uint32_t kDaysBeforeMonth[] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};

uint16_t DaysInMonth(int32_t year, uint16_t month) noexcept {
  switch (month) {
    case 1:
    case 3:
    case 5:
    case 7:
    case 8:
    case 10:
    case 12:
      return 31;
    case 4:
    case 6:
    case 9:
    case 11:
      return 30;
    case 2:
      return IsLeapYear(year) ? 29 : 28;
    default:
      return 0;
  }
}

// The day of week of a date, found by converting it to a file time and back.
uint16_t DayOfWeek(const platform::SystemTime& date) {
  // The conversion to a file time ignores the weekday field and the one back computes it, so the
  // caller need not fill it in.
  return FileTimeToSystemTime(SystemTimeToFileTime(date)).day_of_week;
}

}  // namespace

bool IsLeapYear(int32_t year) noexcept {
  // 2024 and 2000 are leap years; 1900 is not, being divisible by 100 but not by 400.
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

uint32_t DaysBeforeMonth(int32_t year, int32_t month_index) {
  if (month_index < 0 || month_index > 11) {
    throw CheckFailedException(__FILE__, __LINE__, u"Month index out of range");
  }
  // The index starts at 0 for January. The leap day counts only from March on: index 2 gives 59 +
  // 1 = 60 in 2024, while February stays at 31.
  return kDaysBeforeMonth[month_index] + (month_index > 1 && IsLeapYear(year) ? 1 : 0);
}

platform::FileTime SystemTimeToFileTime(const platform::SystemTime& time) {
  platform::FileTime file_time;
  if (!platform::SystemTimeToFileTime(&time, &file_time)) {
    // The error code is read before the exception is built, because later system calls may
    // overwrite it.
    const ResultCode code = ResultFromWin32Error(platform::GetLastError());
    throw TimeSystemError(kSource, kSystemTimeToFileTimeLine,
                          u"Cannot convert system time to file time", code);
  }
  return file_time;
}

platform::SystemTime FileTimeToSystemTime(const platform::FileTime& time) {
  platform::SystemTime system_time;
  if (!platform::FileTimeToSystemTime(&time, &system_time)) {
    const ResultCode code = ResultFromWin32Error(platform::GetLastError());
    throw TimeSystemError(kSource, kFileTimeToSystemTimeLine,
                          u"Cannot convert a file time to system time format", code);
  }
  return system_time;
}

// Turns a rule such as "second Sunday of March at 2:00" into a file time for the given year. In
// the rule, day is the week's number in the month, with 5 meaning the last, and day_of_week counts
// from Sunday as 0.
platform::FileTime GetTransitionTime(const platform::SystemTime& rule, int32_t year) {
  const uint16_t days_in_month = DaysInMonth(year, rule.month);
  platform::SystemTime date;
  // A year that the field cannot hold is no valid year: the conversion refuses it.
  date.year = year < 0 || year > 0xFFFF ? 0 : static_cast<uint16_t>(year);
  date.month = rule.month;
  date.hour = rule.hour;
  // The change keeps its minutes and seconds: zones change at 2:30 too.
  date.minute = rule.minute;
  date.second = rule.second;
  date.milliseconds = 0;
  const int32_t week = rule.day;
  // Finds the first wanted weekday from the 1st and adds whole weeks. For the second Sunday of
  // March 2024, the 1st is a Friday (5): d = 0 - 5 + 7 = 2, so the day is 1 + 2 + 7 = 10.
  if (week < 5) {
    date.day = 1;
    int32_t d = rule.day_of_week - DayOfWeek(date);
    if (d < 0) d += 7;
    date.day = static_cast<uint16_t>(1 + d + 7 * (week - 1));
  } else {
    // Counts back from the month's end, which works whether the weekday occurs four or five times.
    // For the last Sunday of October 2024, the 31st is a Thursday (4): d = 4, so the day is 27.
    date.day = days_in_month;
    int32_t d = DayOfWeek(date) - rule.day_of_week;
    if (d < 0) d += 7;
    date.day = static_cast<uint16_t>(days_in_month - d);
  }
  return SystemTimeToFileTime(date);
}

// The bias is in minutes, and UTC is local time plus bias. daylight is read as well as written:
// passing false returns the zone's base bias without looking at the change dates, passing true
// lets the dates decide and returns the decision in it.
int64_t GetLocalTimeBias(int32_t year, const platform::FileTime& t, bool& daylight) {
  platform::TimeZoneInformation zone;
  const uint32_t answer = platform::GetTimeZoneInformation(&zone);
  const int64_t bias = zone.bias;
  // The zone has no daylight changes in use, so its change dates must not be evaluated.
  if (answer == platform::kTimeZoneIdUnknown) {
    daylight = false;
    return bias;
  }
  if (answer != platform::kTimeZoneIdStandard && answer != platform::kTimeZoneIdDaylight) {
    daylight = false;
    const ResultCode code = ResultFromWin32Error(platform::GetLastError());
    throw TimeSystemError(kSource, kTimeZoneLine, u"Cannot get timezone information", code);
  }
  if (!daylight) return bias;
  const uint64_t standard_change = GetTransitionTime(zone.standard_date, year).Value();
  const uint64_t daylight_change = GetTransitionTime(zone.daylight_date, year).Value();
  const uint64_t at = t.Value();
  // Southern zones: the daylight period runs over the new year.
  const bool spans_new_year = daylight_change > standard_change;
  // Both ends are exclusive. With changes in April (standard) and October (daylight), a January
  // time is before the April change and so counts as daylight.
  daylight = spans_new_year ? at > daylight_change || at < standard_change
                            : at > daylight_change && at < standard_change;
  // A bias of 300 with a daylight bias of -60 gives 240 in the daylight period.
  return daylight ? bias + zone.daylight_bias : bias + zone.standard_bias;
}

}  // namespace oru::datetime
