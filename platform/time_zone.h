// time_zone.h - the local time zone, as the Windows structure and call describe it.
//
// The zone is built from a POSIX TZ rule: the value of $TZ (a rule, or a zone file named
// absolutely or under /usr/share/zoneinfo, optionally after ':'), else the rule in the footer
// of /etc/localtime, else UTC. It is read once per process. Signs follow Windows: Bias is UTC
// minus local time in minutes (New York 300, Sydney -600); DaylightBias is added to it while
// daylight time applies (-60 for one hour ahead). The change dates are yearly rules: year 0,
// month, day = week 1 to 5 (5 the last), day of week, and the local time of the change.
//
// A rule whose changes cannot be written in that form (day-of-year changes, times below 0 or
// from 24 o'clock on) keeps its standard time and loses its daylight time; a rule that cannot be
// read at all gives UTC, as the C library does.
//
// Any thread may call every function. Tests inject a rule with SetTimeZoneRule, and fail the
// next query with FailNextTimeZoneQuery.

#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/system_time.h"

namespace platform {

struct TimeZoneInformation {
  int32_t bias = 0;
  char16_t standard_name[32] = {};
  SystemTime standard_date;  // month 0: no daylight-saving rules
  int32_t standard_bias = 0;
  char16_t daylight_name[32] = {};
  SystemTime daylight_date;
  int32_t daylight_bias = 0;
};

// What GetTimeZoneInformation answers.
enum TimeZoneId : uint32_t {
  kTimeZoneIdUnknown = 0,           // the zone has no daylight-saving rules
  kTimeZoneIdStandard = 1,          // standard time applies now
  kTimeZoneIdDaylight = 2,          // daylight time applies now
  kTimeZoneIdInvalid = 0xFFFFFFFF,  // see the last error
};

[[nodiscard]] uint32_t GetTimeZoneInformation(TimeZoneInformation* info) noexcept;
// Which time of the zone applies at the given moment (UTC): what GetTimeZoneInformation
// answers for now.
[[nodiscard]] uint32_t ZoneIdAt(const TimeZoneInformation& zone, FileTime utc_time) noexcept;

// Reads a POSIX TZ rule ("EST5EDT,M3.2.0,M11.1.0"); false when it cannot be read.
[[nodiscard]] bool ParsePosixTimeZoneRule(std::string_view rule, TimeZoneInformation* info);
// The rule in the footer of a version 2 or later zone file; false when there is none.
[[nodiscard]] bool ReadZoneFileRule(const std::string& path, std::string* rule);

// Tests: the zone is built from this rule from now on (false, and no change, when it cannot be
// read); nullopt goes back to the system's zone.
bool SetTimeZoneRule(std::optional<std::string_view> rule);
// Tests: the next query on the calling thread fails with the error.
void FailNextTimeZoneQuery(uint32_t win32_error) noexcept;

}  // namespace platform
