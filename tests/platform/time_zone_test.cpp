/*
 * Covers how a POSIX TZ rule is read into the Windows time-zone form and what rests on that form:
 * telling standard from daylight time at a UTC moment, a zone injected by a test, the rule at the
 * end of a TZif file, and the system zone chosen by TZ. An injected rule stays in force after the
 * call that sets it, so its fixture clears it. The system zone is tested in child processes.
 */
#include "platform/time_zone.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/win32_error.h"
#include "tests/support/temp_folder.h"

namespace platform {
namespace {

std::u16string Name(const char16_t* text) {
  return text;
}

// A yearly change date by weekday: week runs from 1 to 5, with 5 for the last one in the month,
// and day_of_week counts from Sunday as 0. M3.2.0 is the second Sunday in March and, with the
// default time of 02:00, reads {3, 2, 0, 2, 0, 0}.
struct RuleDate {
  uint16_t month, week, day_of_week, hour, minute, second;
};

// Year 0 marks a date that recurs by weekday, and the day field then holds the week, not a day of
// the month. For a zone without changes the expected date is all zeros, so this also checks that
// nothing was filled in.
void ExpectDate(const SystemTime& actual, const RuleDate& expected) {
  EXPECT_EQ(actual.year, 0);
  EXPECT_EQ(actual.month, expected.month);
  EXPECT_EQ(actual.day, expected.week);
  EXPECT_EQ(actual.day_of_week, expected.day_of_week);
  EXPECT_EQ(actual.hour, expected.hour);
  EXPECT_EQ(actual.minute, expected.minute);
  EXPECT_EQ(actual.second, expected.second);
}

struct ZoneCase {
  const char* rule;
  // Minutes to add to local standard time to reach UTC. The sign is that of the POSIX offset: EST5
  // gives 5 * 60 = 300 and AEST-10 gives -600.
  int32_t bias;
  // Added to bias while daylight time holds. From -10:30 to -11 it is -660 - (-630) = -30; a rule
  // that names no daylight offset gets one hour, -60.
  int32_t daylight_bias;
  RuleDate daylight;  // month 0: no daylight-saving rules
  RuleDate standard;
};

// Change times count in the local time in force before the change. The rows for standard time only
// have a change hour past the end of the day or before its start, or give the day by its number in
// the year; bias is still read from them.
const ZoneCase kZones[] = {
    {"UTC0", 0, 0, {}, {}},
    {"EST5EDT,M3.2.0,M11.1.0", 300, -60, {3, 2, 0, 2, 0, 0}, {11, 1, 0, 2, 0, 0}},
    {"AEST-10AEDT,M10.1.0,M4.1.0/3", -600, -60, {10, 1, 0, 2, 0, 0}, {4, 1, 0, 3, 0, 0}},
    {"<+1030>-10:30<+11>-11,M10.1.0,M4.1.0", -630, -30, {10, 1, 0, 2, 0, 0}, {4, 1, 0, 2, 0, 0}},
    {"XST3XDT,M3.2.0/2:30,M11.1.0/2:30:15", 180, -60, {3, 2, 0, 2, 30, 0}, {11, 1, 0, 2, 30, 15}},
    {"<-03>+3<-02>+2,M3.5.0,M10.5.0/3", 180, -60, {3, 5, 0, 2, 0, 0}, {10, 5, 0, 3, 0, 0}},
    // Without change rules the zone takes those of the United States.
    {"CET-1CEST", -60, -60, {3, 2, 0, 2, 0, 0}, {11, 1, 0, 2, 0, 0}},
    // Changes that the day-of-week form cannot hold: standard time only.
    {"IST-2IDT,M3.4.4/26,M10.5.0", -120, 0, {}, {}},
    {"<-02>2<-01>,M3.5.0/-1,M10.5.0/0", 120, 0, {}, {}},
    {"EST5EDT4,0/0,J365/25", 300, 0, {}, {}},
    {"XST5XDT,J60,J300", 300, 0, {}, {}},
};

TEST(PosixTimeZoneRule, ReadsIntoTheWindowsForm) {
  for (const ZoneCase& c : kZones) {
    SCOPED_TRACE(c.rule);
    TimeZoneInformation zone;
    ASSERT_TRUE(ParsePosixTimeZoneRule(c.rule, &zone));
    EXPECT_EQ(zone.bias, c.bias);
    EXPECT_EQ(zone.standard_bias, 0);
    EXPECT_EQ(zone.daylight_bias, c.daylight_bias);
    ExpectDate(zone.daylight_date, c.daylight);
    ExpectDate(zone.standard_date, c.standard);
  }
}

// Angle brackets quote a name that holds digits or signs and are not part of it. When the changes
// cannot be held, the daylight name is dropped along with the dates.
TEST(PosixTimeZoneRule, KeepsTheAbbreviations) {
  TimeZoneInformation zone;
  ASSERT_TRUE(ParsePosixTimeZoneRule("<+1030>-10:30<+11>-11,M10.1.0,M4.1.0", &zone));
  EXPECT_EQ(Name(zone.standard_name), u"+1030");
  EXPECT_EQ(Name(zone.daylight_name), u"+11");
  ASSERT_TRUE(ParsePosixTimeZoneRule("IST-2IDT,M3.4.4/26,M10.5.0", &zone));
  EXPECT_EQ(Name(zone.standard_name), u"IST");
  EXPECT_EQ(Name(zone.daylight_name), u"");
}

// Among the refusals are a missing offset, names shorter than three characters, month 13, week 6,
// weekday 7, a start of daylight time without its end, text or a space after the rule, an offset
// of 25 hours and one with 60 minutes.
TEST(PosixTimeZoneRule, RefusesWhatItCannotRead) {
  for (const char* rule : {"", "EST", "E5", "<AB>5", "EST5EDT,M13.1.0,M11.1.0",
                           "EST5EDT,M3.6.0,M11.1.0", "EST5EDT,M3.2.7,M11.1.0", "EST5EDT,M3.2.0",
                           "EST5 x", "EST5EDT,M3.2.0,M11.1.0 ", "EST25", "EST5:60"}) {
    TimeZoneInformation zone;
    // A marker: a refused rule must leave the caller's zone alone, even where the offset was
    // readable, as in "EST5EDT,M3.2.0".
    zone.bias = 12345;
    EXPECT_FALSE(ParsePosixTimeZoneRule(rule, &zone)) << rule;
    EXPECT_EQ(zone.bias, 12345) << rule;
  }
}

// Day of week is passed as 0, which is harmless because SystemTimeToFileTime ignores it.
FileTime Utc(uint16_t year, uint16_t month, uint16_t day, uint16_t hour, uint16_t minute,
             uint16_t second) {
  const SystemTime time{year, month, 0, day, hour, minute, second, 0};
  FileTime file_time;
  EXPECT_TRUE(SystemTimeToFileTime(&time, &file_time));
  return file_time;
}

struct MomentCase {
  const char* rule;
  FileTime utc;
  uint32_t id;
};

// Changes are probed one second before and at the moment itself, which already belongs to the new
// state. New York leaves standard time at 02:00 + 5 h = 07:00 UTC and returns at 02:00 + 4 h =
// 06:00 UTC. Sydney's end in April is 03:00 - 11 h = 16:00 UTC on the day before, and its start in
// October is 02:00 - 10 h, again 16:00 UTC. A zone without changes answers Unknown, not Standard.
TEST(ZoneIdAt, FollowsTheChangesInBothHemispheres) {
  const char* kNewYork = "EST5EDT,M3.2.0,M11.1.0";
  const char* kSydney = "AEST-10AEDT,M10.1.0,M4.1.0/3";
  const char* kHalfPast = "XST3XDT,M3.2.0/2:30,M11.1.0/2:30";
  const MomentCase kMoments[] = {
      // 10 March 2013 02:00 EST and 3 November 2013 02:00 EDT.
      {kNewYork, Utc(2013, 3, 10, 6, 59, 59), kTimeZoneIdStandard},
      {kNewYork, Utc(2013, 3, 10, 7, 0, 0), kTimeZoneIdDaylight},
      {kNewYork, Utc(2013, 11, 3, 5, 59, 59), kTimeZoneIdDaylight},
      {kNewYork, Utc(2013, 11, 3, 6, 0, 0), kTimeZoneIdStandard},
      // Daylight time spans the new year: 7 April 2013 03:00 AEDT, 6 October 2013 02:00 AEST.
      {kSydney, Utc(2013, 1, 15, 0, 0, 0), kTimeZoneIdDaylight},
      {kSydney, Utc(2013, 4, 6, 15, 59, 59), kTimeZoneIdDaylight},
      {kSydney, Utc(2013, 4, 6, 16, 0, 0), kTimeZoneIdStandard},
      {kSydney, Utc(2013, 7, 1, 0, 0, 0), kTimeZoneIdStandard},
      {kSydney, Utc(2013, 10, 5, 15, 59, 59), kTimeZoneIdStandard},
      {kSydney, Utc(2013, 10, 5, 16, 0, 0), kTimeZoneIdDaylight},
      {kSydney, Utc(2013, 12, 31, 12, 0, 0), kTimeZoneIdDaylight},
      // 10 March 2013 02:30 local standard time is 05:30 UTC.
      {kHalfPast, Utc(2013, 3, 10, 5, 29, 59), kTimeZoneIdStandard},
      {kHalfPast, Utc(2013, 3, 10, 5, 30, 0), kTimeZoneIdDaylight},
      {"UTC0", Utc(2013, 7, 1, 0, 0, 0), kTimeZoneIdUnknown},
  };
  for (const MomentCase& c : kMoments) {
    TimeZoneInformation zone;
    ASSERT_TRUE(ParsePosixTimeZoneRule(c.rule, &zone));
    EXPECT_EQ(ZoneIdAt(zone, c.utc), c.id) << c.rule << " at " << c.utc.Value();
  }
}

class InjectedZone : public ::testing::Test {
 protected:
  // Runs even when an ASSERT has left the test early, so the injected rule does not reach later
  // tests in this process.
  void TearDown() override { SetTimeZoneRule(std::nullopt); }
};

TEST_F(InjectedZone, GetTimeZoneInformationAnswersTheInjectedRule) {
  ASSERT_TRUE(SetTimeZoneRule("AEST-10AEDT,M10.1.0,M4.1.0/3"));
  TimeZoneInformation zone;
  const uint32_t id = GetTimeZoneInformation(&zone);
  // The query uses the current time, so the season in which the test runs decides between the two
  // ids.
  EXPECT_TRUE(id == kTimeZoneIdStandard || id == kTimeZoneIdDaylight) << id;
  EXPECT_EQ(zone.bias, -600);
  EXPECT_EQ(zone.daylight_date.month, 10);

  // A rule that cannot be read leaves the zone as it was.
  EXPECT_FALSE(SetTimeZoneRule("not a rule"));
  // Emptied so that the -600 below has to come from the new query and not from the first one.
  zone = TimeZoneInformation{};
  (void)GetTimeZoneInformation(&zone);
  EXPECT_EQ(zone.bias, -600);

  ASSERT_TRUE(SetTimeZoneRule("UTC0"));
  EXPECT_EQ(GetTimeZoneInformation(&zone), kTimeZoneIdUnknown);
  EXPECT_EQ(zone.bias, 0);
}

TEST_F(InjectedZone, PlannedFailureAndNullArgument) {
  ASSERT_TRUE(SetTimeZoneRule("UTC0"));
  // The fault hits one query; the one after it answers the injected rule again.
  FailNextTimeZoneQuery(kErrorAccessDenied);
  TimeZoneInformation zone;
  EXPECT_EQ(GetTimeZoneInformation(&zone), kTimeZoneIdInvalid);
  EXPECT_EQ(GetLastError(), kErrorAccessDenied);
  EXPECT_EQ(GetTimeZoneInformation(&zone), kTimeZoneIdUnknown);
  EXPECT_EQ(GetTimeZoneInformation(nullptr), kTimeZoneIdInvalid);
  EXPECT_EQ(GetLastError(), kErrorInvalidParameter);
}

class ZoneFile : public ::testing::Test {
 protected:
  // Returns the full path, so a call can stand directly as the argument of ReadZoneFileRule.
  std::string Write(const std::string& name, const std::string& content) {
    folder_.WriteFile(name, content);
    return folder_.native() + "/" + name;
  }

  oru_test::TempFolder folder_;
};

// A header, binary data that holds newlines, then the footer line.
std::string ZoneFileContent(char version, const std::string& footer) {
  std::string content = "TZif";
  content += version;
  content += std::string(15, '\0');
  // The explicit length keeps the bytes from the NUL onwards; without it the string would end
  // there.
  content += std::string("\x01\n\x02\n\x00\x03", 6);
  content += "\n" + footer + "\n";
  return content;
}

// Both version 2 and version 3 are read. A reader that stopped at the first newline would end up
// inside the binary data.
TEST_F(ZoneFile, TheRuleIsTheLastLine) {
  std::string rule;
  ASSERT_TRUE(
      ReadZoneFileRule(Write("v2", ZoneFileContent('2', "AEST-10AEDT,M10.1.0,M4.1.0/3")), &rule));
  EXPECT_EQ(rule, "AEST-10AEDT,M10.1.0,M4.1.0/3");
  ASSERT_TRUE(ReadZoneFileRule(Write("v3", ZoneFileContent('3', "")), &rule));
  EXPECT_EQ(rule, "");
}

// The first file ends in a readable rule, but its version byte is NUL, and that version has no
// footer. The others lack the TZif mark, end right after the version byte, or do not exist. None
// of the failures may touch rule.
TEST_F(ZoneFile, FilesWithoutAFooterGiveNoRule) {
  std::string rule = "unchanged";
  EXPECT_FALSE(ReadZoneFileRule(Write("v1", ZoneFileContent('\0', "UTC0")), &rule));
  EXPECT_FALSE(ReadZoneFileRule(Write("text", "UTC0\n"), &rule));
  EXPECT_FALSE(ReadZoneFileRule(Write("cut", "TZif2"), &rule));
  EXPECT_FALSE(ReadZoneFileRule(folder_.native() + "/missing", &rule));
  EXPECT_EQ(rule, "unchanged");
}

TEST(ZoneFileOfTheSystem, SydneyHasItsRuleInTheFooter) {
  const std::string path = "/usr/share/zoneinfo/Australia/Sydney";
  if (!std::filesystem::exists(path)) GTEST_SKIP() << "no zone files on this machine";
  std::string rule;
  ASSERT_TRUE(ReadZoneFileRule(path, &rule));
  EXPECT_EQ(rule, "AEST-10AEDT,M10.1.0,M4.1.0/3");
}

// The system zone is read once per process, so each case runs in a fresh one.
void ExpectSystemZone(const char* tz, int32_t bias, bool has_daylight) {
  EXPECT_EXIT(
      {
        if (tz) {
          setenv("TZ", tz, 1);
        } else {
          unsetenv("TZ");
        }
        TimeZoneInformation zone;
        const uint32_t id = GetTimeZoneInformation(&zone);
        const bool ok = zone.bias == bias && (id != kTimeZoneIdUnknown) == has_daylight;
        std::exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "")
      << (tz ? tz : "(unset)");
}

TEST(SystemZoneDeathTest, ComesFromTz) {
  // This style runs the test program anew for the child. A plain fork would copy a zone that an
  // earlier test had already made this process read.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ExpectSystemZone("EST5EDT,M3.2.0,M11.1.0", 300, true);
  ExpectSystemZone("", 0, false);
  ExpectSystemZone("nonsense", 0, false);
  if (std::filesystem::exists("/usr/share/zoneinfo/Australia/Sydney")) {
    // A zone can be given by its name, by its name after a colon, or by its full path; all three
    // lead to the same file.
    ExpectSystemZone("Australia/Sydney", -600, true);
    ExpectSystemZone(":Australia/Sydney", -600, true);
    ExpectSystemZone("/usr/share/zoneinfo/Australia/Sydney", -600, true);
    // A name that leaves the zone folder is not opened; it is no rule either.
    ExpectSystemZone("../zoneinfo/Australia/Sydney", 0, false);
  }
}

}  // namespace
}  // namespace platform
