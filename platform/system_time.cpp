// system_time.cpp - proleptic Gregorian calendar arithmetic for the file-time conversions.

#include "platform/system_time.h"

#include <time.h>

#include "platform/file_time.h"
#include "platform/win32_error.h"

namespace platform {

namespace {

// Converts between calendar fields and 100-ns file times by way of a day number in which 1 January
// 1601 is 0. SystemTimeToFileTime checks the fields, gets the day from DaysFromCivil and adds the
// time of day in ticks; FileTimeToSystemTime splits the ticks into day and rest and lets
// CivilFromDays undo the day number. The calendar helpers check nothing themselves and rely on
// their callers for ranges.
constexpr int64_t kTicksPerDay = 86'400 * static_cast<int64_t>(kFileTimeTicksPerSecond);
constexpr int64_t kTicksPerMillisecond = 10'000;
// The largest signed 64-bit value, so an accepted file time stays non-negative when cast to
// int64_t.
constexpr uint64_t kLargestFileTime = 0x7FFFFFFFFFFFFFFF;
// The era day count below of 1 January 1601, which is day 0 of a file time.
constexpr int64_t kEraDayOf1601 = 584'694;

// Days of the proleptic Gregorian calendar, counted in 400-year eras from 1 March of year 0 and
// shifted so that 1 January 1601 is day 0.
int64_t DaysFromCivil(int64_t year, uint32_t month, uint32_t day) noexcept {
  // Years run from March here, which puts a leap day at the very end; January and February belong
  // to the year before.
  year -= month <= 2 ? 1 : 0;
  const int64_t era = (year >= 0 ? year : year - 399) / 400;
  const int64_t year_of_era = year - era * 400;
  // (153 * m + 2) / 5 is the number of days before month m, with March as 0: 31 for April, 61 for
  // May.
  const int64_t day_of_year = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  // For 1 January 1601 the year is 1600, so era 4 and day 306 of it: 4 * 146097 + 306 = 584694,
  // which gives 0.
  return era * 146'097 + day_of_era - kEraDayOf1601;
}

void CivilFromDays(int64_t days, int64_t* year, uint32_t* month, uint32_t* day) noexcept {
  days += kEraDayOf1601;
  const int64_t era = (days >= 0 ? days : days - 146'096) / 146'097;
  const int64_t day_of_era = days - era * 146'097;
  // Takes out the leap days before dividing, or the last day of a leap year would fall into the
  // next year: day 1460 becomes 1459, and 1459 / 365 is year 3.
  const int64_t year_of_era =
      (day_of_era - day_of_era / 1460 + day_of_era / 36'524 - day_of_era / 146'096) / 365;
  const int64_t day_of_year =
      day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  // Inverts the month formula: day 306 gives 1532 / 153 = 10, which is January of the following
  // calendar year.
  const int64_t shifted_month = (5 * day_of_year + 2) / 153;
  *day = static_cast<uint32_t>(day_of_year - (153 * shifted_month + 2) / 5 + 1);
  *month = static_cast<uint32_t>(shifted_month < 10 ? shifted_month + 3 : shifted_month - 9);
  *year = year_of_era + era * 400 + (*month <= 2 ? 1 : 0);
}

bool IsLeap(uint32_t year) noexcept {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// The month must be 1 to 12, as it indexes the table.
uint32_t DaysInMonth(uint32_t year, uint32_t month) noexcept {
  constexpr uint8_t kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeap(year) ? 29 : kDays[month - 1];
}

}  // namespace

bool SystemTimeToFileTime(const SystemTime* st, FileTime* file_time) noexcept {
  // The month is tested before DaysInMonth uses it as an index. The year limit keeps the tick sum
  // within int64_t.
  if (!st || !file_time || st->year < 1601 || st->year > 30827 || st->month < 1 || st->month > 12 ||
      st->day < 1 || st->day > DaysInMonth(st->year, st->month) || st->hour > 23 ||
      st->minute > 59 || st->second > 59 || st->milliseconds > 999) {
    SetLastError(kErrorInvalidParameter);
    return false;
  }
  const int64_t days = DaysFromCivil(st->year, st->month, st->day);
  const int64_t seconds = st->hour * 3600 + st->minute * 60 + st->second;
  const int64_t ticks = days * kTicksPerDay +
                        seconds * static_cast<int64_t>(kFileTimeTicksPerSecond) +
                        st->milliseconds * kTicksPerMillisecond;
  *file_time = FileTime::FromValue(static_cast<uint64_t>(ticks));
  return true;
}

bool FileTimeToSystemTime(const FileTime* file_time, SystemTime* st) noexcept {
  if (!file_time || !st || file_time->Value() > kLargestFileTime) {
    SetLastError(kErrorInvalidParameter);
    return false;
  }
  const int64_t ticks = static_cast<int64_t>(file_time->Value());
  const int64_t days = ticks / kTicksPerDay;
  const int64_t rest = ticks % kTicksPerDay;
  int64_t year = 0;
  uint32_t month = 0;
  uint32_t day = 0;
  CivilFromDays(days, &year, &month, &day);
  st->year = static_cast<uint16_t>(year);
  st->month = static_cast<uint16_t>(month);
  st->day = static_cast<uint16_t>(day);
  st->day_of_week = static_cast<uint16_t>((days + 1) % 7);  // 1 January 1601 was a Monday
  const int64_t seconds = rest / static_cast<int64_t>(kFileTimeTicksPerSecond);
  st->hour = static_cast<uint16_t>(seconds / 3600);
  st->minute = static_cast<uint16_t>(seconds / 60 % 60);
  st->second = static_cast<uint16_t>(seconds % 60);
  // The ticks left within the second, cut down to whole milliseconds: 2,345,678 ticks give 234.
  st->milliseconds = static_cast<uint16_t>(rest % static_cast<int64_t>(kFileTimeTicksPerSecond) /
                                           kTicksPerMillisecond);
  return true;
}

FileTime GetSystemTimeAsFileTime() noexcept {
  timespec now{};
  // This clock follows adjustments of the system time, so a later call may give an earlier time.
  clock_gettime(CLOCK_REALTIME, &now);
  return FileTimeFromTimespec(now);
}

}  // namespace platform
