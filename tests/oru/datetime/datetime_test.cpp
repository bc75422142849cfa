/*
 * Checks the calendar arithmetic, the conversions between broken-down and file time, and the
 * choice of the local time bias. The parts build on each other: a zone's yearly rule is resolved
 * to a moment in a given year, and the bias depends on which side of the two moments a time falls.
 * Expected moments are made with the same conversion, which one test first ties to a fixed number.
 * The bias tests set a zone rule for the platform and take it back after each test.
 */
#include "oru/datetime/datetime.h"

#include <gtest/gtest.h>

#include <optional>

#include "oru/result.h"
#include "platform/time_zone.h"
#include "platform/win32_error.h"

namespace oru::datetime {
namespace {

using platform::FileTime;
using platform::SystemTime;

// The rule also holds at and below year 0: -4 is a leap year, while -100 divides by 100 but not by
// 400 and is none.
TEST(IsLeapYear, Table) {
  struct Case {
    int32_t year;
    bool leap;
  };
  for (const Case c :
       {Case{2000, true}, Case{1900, false}, Case{2012, true}, Case{2013, false}, Case{2100, false},
        Case{2400, true}, Case{0, true}, Case{-4, true}, Case{-100, false}}) {
    EXPECT_EQ(IsLeapYear(c.year), c.leap) << c.year;
  }
}

// The index counts from 0, so index 2 asks for the days before March: 31 + 29 = 60 in 2012 and 59
// in 2013.
TEST(DaysBeforeMonth, Table) {
  struct Case {
    int32_t year;
    int32_t month_index;
    uint32_t days;
  };
  for (const Case c : {Case{2012, 2, 60}, Case{2013, 2, 59}, Case{2012, 1, 31}, Case{2012, 0, 0},
                       Case{2012, 11, 335}, Case{2013, 11, 334}}) {
    EXPECT_EQ(DaysBeforeMonth(c.year, c.month_index), c.days) << c.year << " " << c.month_index;
  }
}

// Index 12 would be the length of the whole year, but it is refused like -1 and not answered.
TEST(DaysBeforeMonth, AnIndexOutOfRangeFailsTheCheck) {
  EXPECT_THROW((void)DaysBeforeMonth(2012, 12), CheckFailedException);
  EXPECT_THROW((void)DaysBeforeMonth(2012, -1), CheckFailedException);
}

TEST(TimeConversion, RoundTripsAndThrowsOnBadInput) {
  const SystemTime time{2013, 3, 0, 31, 2, 0, 0, 0};
  const FileTime file_time = SystemTimeToFileTime(time);
  // File time counts units of 100 ns from the start of 1601: 150569 days of 864000000000 units,
  // plus 72000000000 for the two hours.
  EXPECT_EQ(file_time.Value(), 130091688000000000u);
  EXPECT_EQ(FileTimeToSystemTime(file_time).day, 31);

  // 30 February does not exist, so the conversion must refuse it and not carry over into March.
  try {
    (void)SystemTimeToFileTime(SystemTime{2013, 2, 0, 30, 0, 0, 0, 0});
    FAIL() << "no exception";
  } catch (const TimeSystemError& error) {
    EXPECT_STREQ(error.what(), "TimeSystemError");
    EXPECT_TRUE(error.description() == u"Cannot convert system time to file time");
    EXPECT_EQ(error.GetResultCode(), kResultInvalidArgument);
  }
  // The value has its top bit set, beyond what the conversion accepts. Catching it as
  // SystemException shows that handlers for the base class also get this error, still under its
  // own name.
  try {
    (void)FileTimeToSystemTime(FileTime::FromValue(0x8000000000000000));
    FAIL() << "no exception";
  } catch (const SystemException& error) {
    EXPECT_STREQ(error.what(), "TimeSystemError");
    EXPECT_TRUE(error.description() == u"Cannot convert a file time to system time format");
    EXPECT_EQ(error.GetResultCode(), kResultInvalidArgument);
  }
}

// The day of the week is passed as 0 for every date, also for those that are no Sunday, as the
// conversion goes by the date alone.
FileTime At(uint16_t year, uint16_t month, uint16_t day, uint16_t hour, uint16_t minute = 0,
            uint16_t second = 0) {
  return SystemTimeToFileTime(SystemTime{year, month, 0, day, hour, minute, second, 0});
}

// Builds a yearly rule: the year is 0 and the day field holds the week, where 5 means the last one
// in the month. Rule(3, 5, 0, 2) is thus the last Sunday of March at 02:00.
SystemTime Rule(uint16_t month, uint16_t week, uint16_t day_of_week, uint16_t hour,
                uint16_t minute = 0, uint16_t second = 0) {
  return SystemTime{0, month, day_of_week, week, hour, minute, second, 0};
}

// Week 5 may not run past the month. The first Sunday of February 2013 is the 3rd, and four weeks
// on would be the 31st, so the answer is the 24th.
TEST(GetTransitionTime, ResolvesTheRuleInTheYear) {
  struct Case {
    SystemTime rule;
    int32_t year;
    FileTime expected;
  };
  const Case kCases[] = {
      {Rule(3, 5, 0, 2), 2013, At(2013, 3, 31, 2)},          // last Sunday of March
      {Rule(10, 5, 0, 3), 2013, At(2013, 10, 27, 3)},        // last Sunday of October
      {Rule(11, 1, 0, 2), 2013, At(2013, 11, 3, 2)},         // first Sunday of November
      {Rule(3, 2, 0, 2), 2013, At(2013, 3, 10, 2)},          // second Sunday of March
      {Rule(2, 5, 0, 1), 2013, At(2013, 2, 24, 1)},          // February has four Sundays
      {Rule(2, 5, 3, 0), 2012, At(2012, 2, 29, 0)},          // the leap day was a Wednesday
      {Rule(2, 5, 4, 0), 2013, At(2013, 2, 28, 0)},          // and 2013's last day a Thursday
      {Rule(9, 1, 6, 23), 2013, At(2013, 9, 7, 23)},         // first Saturday of September
      {Rule(3, 2, 0, 2, 30), 2013, At(2013, 3, 10, 2, 30)},  // keeps its minutes
      {Rule(11, 1, 0, 2, 30, 15), 2013, At(2013, 11, 3, 2, 30, 15)},  // and seconds
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(GetTransitionTime(c.rule, c.year).Value(), c.expected.Value())
        << c.rule.month << "/" << c.rule.day << "/" << c.rule.day_of_week << " " << c.year;
  }
}

// One part is out of range in each rule: month 13, month 0, week 0 and hour 24.
TEST(GetTransitionTime, ARuleWithoutAValidDateThrows) {
  for (const SystemTime& rule :
       {Rule(13, 1, 0, 2), Rule(0, 5, 0, 2), Rule(3, 0, 0, 2), Rule(3, 1, 0, 24)}) {
    EXPECT_THROW((void)GetTransitionTime(rule, 2013), TimeSystemError) << rule.month;
  }
  // Cut to 16 bits, 70000 would become the year 4464 and give a date that looks valid, so the year
  // must be refused before it is narrowed.
  EXPECT_THROW((void)GetTransitionTime(Rule(3, 1, 0, 2), 70000), TimeSystemError);
}

class LocalTimeBias : public ::testing::Test {
 protected:
  // The zone rule belongs to the platform and not to the fixture, so it would carry over into
  // later tests if it were not taken back.
  void TearDown() override { platform::SetTimeZoneRule(std::nullopt); }

  static void Zone(const char* rule) { ASSERT_TRUE(platform::SetTimeZoneRule(rule)); }
};

struct BiasCase {
  FileTime t;
  bool daylight;  // expected answer, with the flag set on entry
  int64_t bias;
};

void ExpectBiases(int32_t year, std::initializer_list<BiasCase> cases) {
  for (const BiasCase& c : cases) {
    // The flag goes both ways: true on entry asks for daylight time to be considered, and on
    // return it tells whether the time lies in it. It is set anew for each case because the call
    // may clear it.
    bool daylight = true;
    EXPECT_EQ(GetLocalTimeBias(year, c.t, daylight), c.bias) << c.t.Value();
    EXPECT_EQ(daylight, c.daylight) << c.t.Value();
  }
}

TEST_F(LocalTimeBias, WithoutDaylightRulesTheBiasAndTheFlagCleared) {
  // The sign in the zone text is that of POSIX, negative for zones east of Greenwich. The bias is
  // in minutes and is what local time needs to reach UTC: nine hours ahead gives -540.
  Zone("JST-9");
  bool daylight = true;
  EXPECT_EQ(GetLocalTimeBias(2013, At(2013, 7, 1, 12), daylight), -540);
  EXPECT_FALSE(daylight);
}

// The July time lies in daylight time, yet the answer is the standard 300, because the caller did
// not ask for daylight time.
TEST_F(LocalTimeBias, WithTheFlagClearedOnEntryTheBiasAlone) {
  Zone("EST5EDT,M3.2.0,M11.1.0");
  bool daylight = false;
  EXPECT_EQ(GetLocalTimeBias(2013, At(2013, 7, 1, 12), daylight), 300);
  EXPECT_FALSE(daylight);
}

TEST_F(LocalTimeBias, NorthernZoneIsInDaylightTimeBetweenTheChanges) {
  Zone("EST5EDT,M3.2.0,M11.1.0");  // 10 March and 3 November 2013, 02:00
  // The two ends differ: 02:00:00 on 10 March is still standard time, while 02:00:00 on 3 November
  // already is again. Daylight time takes 60 minutes off the bias, 300 to 240.
  ExpectBiases(2013, {
                         {At(2013, 1, 15, 12), false, 300},
                         {At(2013, 3, 10, 2), false, 300},  // strictly after the change
                         {At(2013, 3, 10, 2, 0, 1), true, 240},
                         {At(2013, 7, 1, 12), true, 240},
                         {At(2013, 11, 3, 1, 59, 59), true, 240},
                         {At(2013, 11, 3, 2), false, 300},
                         {At(2013, 12, 31, 12), false, 300},
                     });
}

// Here daylight time begins later in the year than it ends, so it covers the times before the
// April change or after the October one. A plain test for lying between the two would find none.
TEST_F(LocalTimeBias, SouthernZoneIsInDaylightTimeOverTheNewYear) {
  Zone("AEST-10AEDT,M10.1.0,M4.1.0/3");  // back on 7 April 03:00, forward on 6 October 02:00
  ExpectBiases(2013, {
                         {At(2013, 1, 15, 12), true, -660},
                         {At(2013, 4, 7, 2, 59, 59), true, -660},
                         {At(2013, 4, 7, 3), false, -600},
                         {At(2013, 7, 1, 12), false, -600},
                         {At(2013, 10, 6, 2), false, -600},
                         {At(2013, 10, 6, 2, 0, 1), true, -660},
                         {At(2013, 12, 25, 12), true, -660},
                     });
}

TEST_F(LocalTimeBias, AChangeAtHalfPastKeepsItsMinutes) {
  Zone("XST3XDT,M3.2.0/2:30,M11.1.0/2:30");  // 10 March and 3 November 2013, 02:30
  // If the rule lost its minutes, both changes would fall at 02:00 and the two times at 02:15
  // would get the wrong bias.
  ExpectBiases(2013, {
                         {At(2013, 3, 10, 2, 15), false, 180},
                         {At(2013, 3, 10, 2, 30, 1), true, 120},
                         {At(2013, 11, 3, 2, 15), true, 120},
                         {At(2013, 11, 3, 2, 30), false, 180},
                     });
}

TEST_F(LocalTimeBias, AZoneThatCannotBeHadThrows) {
  Zone("EST5EDT,M3.2.0,M11.1.0");
  // Makes the next query fail, so the zone set above is valid but cannot be read.
  platform::FailNextTimeZoneQuery(platform::kErrorAccessDenied);
  bool daylight = true;
  try {
    (void)GetLocalTimeBias(2013, At(2013, 7, 1, 12), daylight);
    FAIL() << "no exception";
  } catch (const TimeSystemError& error) {
    EXPECT_TRUE(error.description() == u"Cannot get timezone information");
    EXPECT_EQ(error.GetResultCode(), kResultAccessDenied);
  }
  // The flag is cleared even when the call throws, so a caller does not go on with a leftover
  // true.
  EXPECT_FALSE(daylight);
}

}  // namespace
}  // namespace oru::datetime
