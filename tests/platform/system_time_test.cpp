/*
 * Checks the conversion between the calendar fields of SystemTime and the 64-bit count in
 * FileTime, which runs in units of 100 ns from 1 January 1601. One table is converted in both
 * directions, so each row has to survive the round trip. The other tests pin what is refused, with
 * the reason read back through GetLastError.
 */
#include "platform/system_time.h"

#include <gtest/gtest.h>

#include "platform/win32_error.h"

namespace platform {
namespace {

// The fields of time run year, month, day of week, day, so {1970, 1, 4, 1, ...} is Thursday, 1
// January 1970.
struct Moment {
  SystemTime time;
  uint64_t file_time;
};

// Day of week filled in as FileTimeToSystemTime gives it.
const Moment kMoments[] = {
    {{1601, 1, 1, 1, 0, 0, 0, 0}, 0},
    {{1970, 1, 4, 1, 0, 0, 0, 0}, 116444736000000000},
    {{2000, 2, 2, 29, 23, 59, 59, 999}, 125963423999990000},
    {{2013, 3, 0, 31, 2, 0, 0, 0}, 130091688000000000},
    {{9999, 12, 5, 31, 23, 59, 59, 999}, 2650467743999990000},
};

void ExpectSame(const SystemTime& a, const SystemTime& b) {
  EXPECT_EQ(a.year, b.year);
  EXPECT_EQ(a.month, b.month);
  EXPECT_EQ(a.day_of_week, b.day_of_week);
  EXPECT_EQ(a.day, b.day);
  EXPECT_EQ(a.hour, b.hour);
  EXPECT_EQ(a.minute, b.minute);
  EXPECT_EQ(a.second, b.second);
  EXPECT_EQ(a.milliseconds, b.milliseconds);
}

TEST(SystemTime, ConvertsBothWays) {
  for (const Moment& m : kMoments) {
    SCOPED_TRACE(m.file_time);
    FileTime file_time;
    ASSERT_TRUE(SystemTimeToFileTime(&m.time, &file_time));
    EXPECT_EQ(file_time.Value(), m.file_time);
    SystemTime back;
    ASSERT_TRUE(FileTimeToSystemTime(&file_time, &back));
    ExpectSame(back, m.time);
  }
}

TEST(SystemTime, DayOfWeekIsIgnoredOnTheWayIn) {
  SystemTime time{2013, 3, 6, 31, 2, 0, 0, 0};  // 31 March 2013 was a Sunday, not a Saturday
  FileTime file_time;
  ASSERT_TRUE(SystemTimeToFileTime(&time, &file_time));
  EXPECT_EQ(file_time.Value(), 130091688000000000u);
}

TEST(SystemTime, FieldsOutOfRangeAreRefused) {
  // Each row breaks one rule, the month's own length included. The year 30828 is refused here
  // although the largest file time converts to it.
  const SystemTime kBad[] = {
      {1600, 12, 0, 31, 0, 0, 0, 0}, {30828, 1, 0, 1, 0, 0, 0, 0},   {2013, 0, 0, 1, 0, 0, 0, 0},
      {2013, 13, 0, 1, 0, 0, 0, 0},  {2013, 2, 0, 29, 0, 0, 0, 0},   {2013, 4, 0, 31, 0, 0, 0, 0},
      {2013, 1, 0, 0, 0, 0, 0, 0},   {2013, 1, 0, 1, 24, 0, 0, 0},   {2013, 1, 0, 1, 0, 60, 0, 0},
      {2013, 1, 0, 1, 0, 0, 60, 0},  {2013, 1, 0, 1, 0, 0, 0, 1000},
  };
  for (const SystemTime& time : kBad) {
    FileTime file_time;
    // Cleared so that the code read below has to come from this call and not from the row before.
    SetLastError(0);
    EXPECT_FALSE(SystemTimeToFileTime(&time, &file_time)) << time.year << "-" << time.month;
    EXPECT_EQ(GetLastError(), kErrorInvalidParameter);
  }
  SystemTime leap_day{2012, 2, 0, 29, 0, 0, 0, 0};
  FileTime file_time;
  EXPECT_TRUE(SystemTimeToFileTime(&leap_day, &file_time));
}

TEST(SystemTime, FileTimesAboveTheSignedRangeAreRefused) {
  SystemTime time;
  const FileTime largest = FileTime::FromValue(0x7FFFFFFFFFFFFFFF);
  ASSERT_TRUE(FileTimeToSystemTime(&largest, &time));
  EXPECT_EQ(time.year, 30828);
  // One more than the largest value sets the top bit.
  const FileTime above = FileTime::FromValue(0x8000000000000000);
  EXPECT_FALSE(FileTimeToSystemTime(&above, &time));
  EXPECT_EQ(GetLastError(), kErrorInvalidParameter);
}

}  // namespace
}  // namespace platform
