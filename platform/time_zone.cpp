// time_zone.cpp - the zone from a POSIX TZ rule, and which of its times applies now.

#include "platform/time_zone.h"

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <utility>

#include "platform/mutex.h"
#include "platform/win32_error.h"

namespace platform {

namespace {

// Turns a POSIX TZ rule into the Windows zone structure and decides which of its times applies at
// a given moment. GetTimeZoneInformation uses the rule stored by SetTimeZoneRule, read under a
// mutex, or else the system zone, which is built on first use and then cached.
// ParsePosixTimeZoneRule reads the text through RuleReader and ParseChange. ZoneIdAt places both
// yearly changes on one scale of seconds since 1601 and compares the moment with them. Text that
// cannot be parsed makes the system zone UTC, but makes SetTimeZoneRule return false.
constexpr int32_t kSecondsPerDay = 86'400;
constexpr char kZoneInfoFolder[] = "/usr/share/zoneinfo/";
constexpr char kLocalZoneFile[] = "/etc/localtime";
constexpr std::size_t kLargestZoneFile = 1 << 20;

// A reader over the rule text; every Parse* answers false and leaves garbage on a mismatch.
class RuleReader {
 public:
  explicit RuleReader(std::string_view text) : text_(text) {}

  bool AtEnd() const { return at_ == text_.size(); }
  bool Peek(char c) const { return at_ < text_.size() && text_[at_] == c; }
  bool Take(char c) {
    if (!Peek(c)) return false;
    ++at_;
    return true;
  }

  // An abbreviation: three or more letters, or <...> of letters, digits, '+' and '-'.
  bool ParseName(std::string* name) {
    name->clear();
    if (Take('<')) {
      while (at_ < text_.size() && text_[at_] != '>') {
        const char c = text_[at_++];
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-') return false;
        name->push_back(c);
      }
      // Running out of text before '>' also ends the loop, and Take then fails.
      return Take('>') && name->size() >= 3;
    }
    while (at_ < text_.size() && std::isalpha(static_cast<unsigned char>(text_[at_]))) {
      name->push_back(text_[at_++]);
    }
    return name->size() >= 3;
  }

  // Tells an explicit daylight offset from a ',' or the end of the rule, where the default of one
  // hour ahead applies.
  bool StartsOffset() const {
    return at_ < text_.size() && (std::isdigit(static_cast<unsigned char>(text_[at_])) ||
                                  text_[at_] == '+' || text_[at_] == '-');
  }

  // [+-]hh[:mm[:ss]] in seconds, hours up to max_hours.
  bool ParseSignedTime(int32_t max_hours, int32_t* seconds) {
    int32_t sign = 1;
    if (Take('-')) {
      sign = -1;
    } else {
      Take('+');
    }
    int32_t hours = 0;
    int32_t minutes = 0;
    int32_t secs = 0;
    if (!ParseNumber(3, max_hours, &hours)) return false;
    if (Take(':')) {
      if (!ParseNumber(2, 59, &minutes)) return false;
      if (Take(':') && !ParseNumber(2, 59, &secs)) return false;
    }
    *seconds = sign * (hours * 3600 + minutes * 60 + secs);
    return true;
  }

  // Stops after the given number of digits and leaves the rest unread: one digit of "10" reads 1,
  // and the caller's next Take fails on the '0'. Callers ask for at most three digits, so the
  // value cannot overflow.
  bool ParseNumber(int digits, int32_t largest, int32_t* value) {
    *value = 0;
    int read = 0;
    while (read < digits && at_ < text_.size() &&
           std::isdigit(static_cast<unsigned char>(text_[at_]))) {
      *value = *value * 10 + (text_[at_++] - '0');
      ++read;
    }
    return read > 0 && *value <= largest;
  }

 private:
  std::string_view text_;
  std::size_t at_ = 0;
};

// One change of a rule. Only the month-week-day form fits the Windows structure.
struct Change {
  bool expressible = false;
  SystemTime date;
};

// Reads one change and moves the reader past it, even when it has no Windows form, so that the
// rest of the rule can still be checked. "M3.2.0/2" gives month 3, day 2 (the second week), day of
// week 0 (Sunday) and hour 2.
bool ParseChange(RuleReader& reader, Change* change) {
  int32_t month = 0;
  int32_t week = 0;
  int32_t day_of_week = 0;
  if (reader.Take('M')) {
    if (!reader.ParseNumber(2, 12, &month) || month < 1 || !reader.Take('.') ||
        !reader.ParseNumber(1, 5, &week) || week < 1 || !reader.Take('.') ||
        !reader.ParseNumber(1, 6, &day_of_week)) {
      return false;
    }
    change->expressible = true;
  } else {
    // The 'J' is optional; both day-of-year forms are read only to get past them.
    reader.Take('J');
    int32_t day = 0;
    if (!reader.ParseNumber(3, 365, &day)) return false;
    change->expressible = false;  // a day of the year has no day-of-week form
  }
  // Without a "/time" part the change happens at 02:00.
  int32_t at = 2 * 3600;
  // Times from -167 to 167 hours are valid in a rule, but only those within one day fit the
  // structure's clock fields.
  if (reader.Take('/') && !reader.ParseSignedTime(167, &at)) return false;
  if (at < 0 || at >= kSecondsPerDay) change->expressible = false;
  if (change->expressible) {
    change->date = SystemTime{};
    change->date.month = static_cast<uint16_t>(month);
    change->date.day = static_cast<uint16_t>(week);
    change->date.day_of_week = static_cast<uint16_t>(day_of_week);
    change->date.hour = static_cast<uint16_t>(at / 3600);
    change->date.minute = static_cast<uint16_t>(at / 60 % 60);
    change->date.second = static_cast<uint16_t>(at % 60);
  }
  return true;
}

void CopyName(const std::string& name, char16_t (&out)[32]) {
  std::size_t i = 0;
  for (; i < name.size() && i + 1 < std::size(out); ++i) out[i] = static_cast<char16_t>(name[i]);
  out[i] = u'\0';
}

// The day (counted from 1 January 1601) of the change in the given year.
int64_t ChangeDay(uint16_t year, const SystemTime& rule) {
  // Finds the first of the month, moves on to the first wanted weekday, then adds whole weeks. For
  // M3.2.0 in 2024, 1 March is a Friday (5), so (0 - 5 + 7) % 7 = 2 days lead to Sunday the 3rd,
  // and one week more gives 10 March.
  SystemTime first{};
  first.year = year;
  first.month = rule.month;
  first.day = 1;
  FileTime at{};
  if (!SystemTimeToFileTime(&first, &at)) return 0;
  constexpr uint64_t kTicksPerDay = kSecondsPerDay * kFileTimeTicksPerSecond;
  const int64_t first_day = static_cast<int64_t>(at.Value() / kTicksPerDay);
  const int64_t first_weekday = (first_day + 1) % 7;  // 1 January 1601 was a Monday
  int64_t day = first_day + (rule.day_of_week - first_weekday + 7) % 7 + 7 * (rule.day - 1);
  // Week 5 means the last such weekday: step back while the day has left the month.
  SystemTime check{};
  // For M10.5.0 in 2024 the sum lands on 3 November, and one step back gives 27 October.
  while (rule.day == 5) {
    const FileTime probe = FileTime::FromValue(static_cast<uint64_t>(day) * kTicksPerDay);
    if (!FileTimeToSystemTime(&probe, &check) || check.month == rule.month) break;
    day -= 7;
  }
  return day;
}

// Seconds since 1 January 1601 of a change, in the local time that applies before it.
int64_t ChangeSecond(uint16_t year, const SystemTime& rule) {
  return ChangeDay(year, rule) * kSecondsPerDay + rule.hour * 3600 + rule.minute * 60 + rule.second;
}

TimeZoneInformation UtcZone() {
  TimeZoneInformation zone;
  CopyName("UTC", zone.standard_name);
  return zone;
}

// A zone file name from $TZ: absolute, or under the zone folder without leaving it.
std::string ZoneFilePath(std::string_view name) {
  if (name.empty()) return {};
  if (name.front() == '/') return std::string(name);
  if (name == ".." || name.starts_with("../") || name.ends_with("/..") ||
      name.find("/../") != std::string_view::npos) {
    return {};
  }
  return std::string(kZoneInfoFolder) + std::string(name);
}

// A value in $TZ is tried as a zone file name first and is read as a rule only when no usable file
// is found. The local zone file is consulted only when $TZ is not set at all.
TimeZoneInformation SystemZone() {
  std::string rule;
  if (const char* tz = std::getenv("TZ")) {
    std::string_view value(tz);
    if (value.starts_with(':')) value.remove_prefix(1);
    const std::string path = ZoneFilePath(value);
    if (path.empty() || !ReadZoneFileRule(path, &rule)) rule = std::string(value);
  } else if (!ReadZoneFileRule(kLocalZoneFile, &rule)) {
    return UtcZone();
  }
  TimeZoneInformation zone;
  return ParsePosixTimeZoneRule(rule, &zone) ? zone : UtcZone();
}

struct ZoneState {
  Mutex mutex;
  bool injected ORU_GUARDED_BY(mutex) = false;
  TimeZoneInformation injected_zone ORU_GUARDED_BY(mutex);
};

ZoneState& State() {
  static ZoneState state;
  return state;
}

// The static is built once, even with several threads arriving together, so later changes to $TZ
// or the zone file are not seen. If building it throws, the next call tries again.
const TimeZoneInformation& CachedSystemZone() {
  static const TimeZoneInformation zone = SystemZone();
  return zone;
}

// 0 means that no failure is planned, so planning error 0 cancels an earlier plan.
thread_local uint32_t t_failing_query = 0;

}  // namespace

bool ParsePosixTimeZoneRule(std::string_view rule, TimeZoneInformation* info) {
  RuleReader reader(rule);
  std::string standard_name;
  int32_t standard_offset = 0;
  if (!reader.ParseName(&standard_name) || !reader.ParseSignedTime(24, &standard_offset)) {
    return false;
  }
  TimeZoneInformation zone;
  // POSIX offsets count positive to the west, as the Windows bias does, so no sign change is
  // needed: "EST5" gives 18000 / 60 = 300.
  zone.bias = standard_offset / 60;
  CopyName(standard_name, zone.standard_name);
  if (!reader.AtEnd()) {
    std::string daylight_name;
    if (!reader.ParseName(&daylight_name)) return false;
    int32_t daylight_offset = standard_offset - 3600;
    if (reader.StartsOffset() && !reader.ParseSignedTime(24, &daylight_offset)) return false;
    // Without rules the changes of the United States apply, as in the C library.
    Change begins;
    Change ends;
    if (reader.Take(',')) {
      if (!ParseChange(reader, &begins) || !reader.Take(',') || !ParseChange(reader, &ends)) {
        return false;
      }
    } else {
      RuleReader defaults("M3.2.0,M11.1.0");
      (void)ParseChange(defaults, &begins);
      (void)defaults.Take(',');
      (void)ParseChange(defaults, &ends);
    }
    if (!reader.AtEnd()) return false;
    // Both changes must fit, since one without the other cannot bound the daylight period.
    // Otherwise the zone keeps standard time only.
    if (begins.expressible && ends.expressible) {
      CopyName(daylight_name, zone.daylight_name);
      zone.daylight_date = begins.date;
      zone.standard_date = ends.date;
      // For "EST5EDT" this is (14400 - 18000) / 60 = -60.
      zone.daylight_bias = (daylight_offset - standard_offset) / 60;
    }
  }
  *info = zone;
  return true;
}

bool ReadZoneFileRule(const std::string& path, std::string* rule) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return false;
  std::string content;
  // One byte above the limit is requested, so a file that is too large shows up as a longer read
  // instead of being cut silently.
  content.resize(kLargestZoneFile + 1);
  file.read(content.data(), static_cast<std::streamsize>(content.size()));
  content.resize(static_cast<std::size_t>(file.gcount()));
  // The fifth byte is the format version; a version 1 file holds 0 there and has no footer.
  if (content.size() > kLargestZoneFile || content.size() < 6 || !content.starts_with("TZif") ||
      content[4] < '2' || content.back() != '\n') {
    return false;
  }
  // The footer is the last line: the rule between the last two newlines.
  const std::size_t begin = content.rfind('\n', content.size() - 2);
  // The search began just before the closing newline, so an empty footer yields an empty rule and
  // true; the parser then refuses it.
  if (begin == std::string::npos) return false;
  *rule = content.substr(begin + 1, content.size() - begin - 2);
  return true;
}

uint32_t ZoneIdAt(const TimeZoneInformation& zone, FileTime utc_time) noexcept {
  if (zone.daylight_date.month == 0) return kTimeZoneIdUnknown;
  const int64_t utc = static_cast<int64_t>(utc_time.Value() / kFileTimeTicksPerSecond);
  // The bias is UTC minus local time, so it is subtracted: with bias 300, 17:00 UTC is 12:00
  // standard time.
  const int64_t standard_local = utc - int64_t{zone.bias} * 60;
  // A moment before 1601 in local time would wrap round in the unsigned conversion below.
  if (standard_local < 0) return kTimeZoneIdStandard;
  SystemTime today{};
  const FileTime local_file_time =
      FileTime::FromValue(static_cast<uint64_t>(standard_local) * kFileTimeTicksPerSecond);
  if (!FileTimeToSystemTime(&local_file_time, &today)) return kTimeZoneIdStandard;
  // Both changes in standard time: the change back is given in daylight time.
  const int64_t daylight_begins = ChangeSecond(today.year, zone.daylight_date);
  // In New York the change back is at 02:00 daylight time; adding -60 minutes makes it 01:00
  // standard time, comparable with standard_local.
  const int64_t daylight_ends =
      ChangeSecond(today.year, zone.standard_date) + int64_t{zone.daylight_bias} * 60;
  // South of the equator daylight time spans the new year: it begins in October and ends in April,
  // so it applies outside the stretch between the end and the beginning.
  const bool daylight = daylight_begins < daylight_ends
                            ? standard_local >= daylight_begins && standard_local < daylight_ends
                            : standard_local >= daylight_begins || standard_local < daylight_ends;
  return daylight ? kTimeZoneIdDaylight : kTimeZoneIdStandard;
}

uint32_t GetTimeZoneInformation(TimeZoneInformation* info) noexcept {
  if (!info) {
    SetLastError(kErrorInvalidParameter);
    return kTimeZoneIdInvalid;
  }
  if (t_failing_query != 0) {
    // The exchange clears the plan, so only one query fails. A call with null info returns earlier
    // and leaves the plan in place.
    SetLastError(std::exchange(t_failing_query, 0));
    return kTimeZoneIdInvalid;
  }
  try {
    ZoneState& state = State();
    bool injected = false;
    {
      // The lock covers only the copy; the system zone, which may need file reads, is fetched
      // after it is released.
      MutexLock hold(state.mutex);
      injected = state.injected;
      if (injected) *info = state.injected_zone;
    }
    if (!injected) *info = CachedSystemZone();
  } catch (...) {
    SetLastError(kErrorNotEnoughMemory);
    return kTimeZoneIdInvalid;
  }
  return ZoneIdAt(*info, GetSystemTimeAsFileTime());
}

bool SetTimeZoneRule(std::optional<std::string_view> rule) {
  TimeZoneInformation zone;
  // Parsing comes before the lock and before any change, so a bad rule leaves the current zone in
  // force.
  if (rule && !ParsePosixTimeZoneRule(*rule, &zone)) return false;
  ZoneState& state = State();
  MutexLock hold(state.mutex);
  state.injected = rule.has_value();
  state.injected_zone = zone;
  return true;
}

void FailNextTimeZoneQuery(uint32_t win32_error) noexcept {
  t_failing_query = win32_error;
}

}  // namespace platform
