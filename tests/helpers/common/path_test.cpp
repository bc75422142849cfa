/*
 * Exercises the path helpers by comparing their UTF-16 results with fixed expectations. A table of
 * examples goes through one dispatcher, while separate tests cover idempotence, allocation
 * behaviour, absolute forms, appending, result allocators and the executable's directory. Lookups
 * of that directory mostly read a fake name source that takes its answer from globals, so a test
 * installs a name first, then an error code if it wants a failure, and only then calls the helper.
 * The last test uses the real source and compares it with what /proc/self/exe says.
 */
#include "helpers/common/path.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "oru/exceptions.h"
#include "platform/win32_error.h"
#include "stand_ins/host/counting_allocator.h"

namespace tarvik::helpers {
namespace {

using Path::string_t;

string_t S(const char16_t* text) {
  return string_t(text);
}
// Copies by length rather than up to a terminator, so a comparison also notices a stray null
// inside the text.
std::u16string U(const string_t& s) {
  return std::u16string(s.data(), s.size());
}

// The executable name that the fake source reports, as GetModuleFileNameW reports a name.
std::u16string g_exe_name;
// While this is nonzero the fake source fails with it. UseExecutable clears it, so a test sets it
// after installing the name.
uint32_t g_exe_error = 0;
// Counts calls since the last UseExecutable, which shows how many buffer sizes the helper tried.
int g_exe_calls = 0;

// Has three outcomes: 0 with the last error set, size for a name that was cut off, or the length
// without the terminator. A complete name returns at most size - 1, so the caller can tell it from
// a truncated one. The buffer must hold at least one character.
uint32_t FakeExecutableName(char16_t* buffer, uint32_t size) noexcept {
  ++g_exe_calls;
  if (g_exe_error != 0) {
    platform::SetLastError(g_exe_error);
    return 0;
  }
  // Equality counts as too long because the terminator needs a place: 259 characters fit a buffer
  // of 260, while 260 do not.
  if (g_exe_name.size() >= size) {
    std::copy_n(g_exe_name.data(), size - 1, buffer);
    buffer[size - 1] = 0;
    platform::SetLastError(platform::kErrorInsufficientBuffer);
    return size;
  }
  std::copy(g_exe_name.begin(), g_exe_name.end(), buffer);
  buffer[g_exe_name.size()] = 0;
  return static_cast<uint32_t>(g_exe_name.size());
}

// Copies the name, so a caller may pass the text of a temporary string. Resetting the error and
// the counter here keeps one case from leaking into the next.
void UseExecutable(const char16_t* name) {
  g_exe_name = name;
  g_exe_error = 0;
  g_exe_calls = 0;
}

enum class Op { kNormalize, kCombine, kLongPath, kFileName, kMatch, kEqualsNoCase };

struct Example {
  Op op;
  // The operations that take one argument leave b null, which Narrow accepts when a failure is
  // printed.
  const char16_t* a;         // the path; Combine: base; MatchWildcard: pattern
  const char16_t* b;         // Combine: relative; MatchWildcard: path
  const char16_t* expected;  // "true"/"false" for the predicates
};

// The documented examples, plus the Linux forms of absolute paths. Executables on a drive get no
// "\\?\" prefix here: there are no drives on this system.
const Example kExamples[] = {
    {Op::kNormalize, u"a/./b//c/", nullptr, u"a\\b\\c"},
    {Op::kNormalize, u"C:/x/../y", nullptr, u"C:\\y"},
    {Op::kNormalize, u"a\\..\\..\\b", nullptr, u"..\\b"},
    {Op::kNormalize, u"a\\..\\..", nullptr, u"..\\"},
    {Op::kNormalize, u"\\\\server\\share\\..\\x", nullptr, u"\\\\server\\share\\..\\x"},
    {Op::kNormalize, u"\\\\?\\UNC\\srv\\sh\\a\\..\\b", nullptr, u"\\\\?\\UNC\\srv\\sh\\b"},
    {Op::kNormalize, u"//server/share", nullptr, u"\\server\\share"},
    {Op::kNormalize, u"C:", nullptr, u"C:"},
    {Op::kNormalize, u"", nullptr, u""},
    {Op::kNormalize, u"\\\\?\\C:/x\\..\\y", nullptr, u"\\\\?\\C:/y"},
    {Op::kNormalize, u"\\\\?\\Volume{1}\\a\\.\\b", nullptr, u"\\\\?\\Volume{1}\\a\\b"},
    {Op::kNormalize, u"\\\\srv/x\\share\\a", nullptr, u"\\\\srv/x\\share\\a"},
    {Op::kNormalize, u"C:\\..\\x", nullptr, u"C:\\..\\x"},
    {Op::kNormalize, u"..", nullptr, u"..\\"},
    {Op::kNormalize, u"/usr/lib/../share/./app/", nullptr, u"\\usr\\share\\app"},
    {Op::kNormalize, u"/", nullptr, u"\\"},
    {Op::kCombine, u"C:\\base", u"D:\\x\\..\\y", u"D:\\x\\..\\y"},
    {Op::kCombine, u"C:\\base", u"D:", u"D:\\"},
    {Op::kCombine, u"C:\\base\\", u"sub/./f.ulm", u"C:\\base\\sub\\f.ulm"},
    {Op::kCombine, u"", u"a/b", u"a\\b"},
    {Op::kCombine, u"C:\\base", u"", u"C:\\base"},
    {Op::kCombine, u"C:\\base", u"..\\..\\up", u"C:\\..\\up"},
    {Op::kCombine, u"\\opt\\app", u"/etc/./x", u"/etc/./x"},
    {Op::kCombine, u"\\opt\\app", u"cfg/a.ulm", u"\\opt\\app\\cfg\\a.ulm"},
    {Op::kLongPath, u"C:\\Program Files\\App\\host.exe", nullptr, u"C:\\Program Files\\App"},
    {Op::kLongPath, u"C:\\host.exe", nullptr, u"C:\\"},
    {Op::kLongPath, u"\\\\srv\\share\\app\\host.exe", nullptr, u"\\\\srv\\share\\app"},
    {Op::kLongPath, u"/opt/app/bin/host", nullptr, u"\\opt\\app\\bin"},
    {Op::kLongPath, u"/host", nullptr, u"\\"},
    {Op::kFileName, u"C:\\a/b\\c.dll", nullptr, u"c.dll"},
    {Op::kFileName, u"c.dll", nullptr, u"c.dll"},
    {Op::kFileName, u"C:\\dir\\", nullptr, u""},
    {Op::kMatch, u"*.ulm", u"C:\\cfg\\a.ULM", u"true"},
    {Op::kMatch, u"*.ulm", u"C:\\cfg\\a.ulm.bak", u"false"},
    {Op::kMatch, u"ulm.config", u"D:\\x\\ULM.CONFIG", u"true"},
    {Op::kMatch, u"sub\\*.ulm", u"C:\\a\\sub\\x.ulm", u"true"},
    {Op::kMatch, u"sub\\*.ulm", u"C:\\a\\xsub\\x.ulm", u"false"},
    {Op::kMatch, u"sub\\*.ulm", u"C:\\sub\\a\\x.ulm", u"false"},
    {Op::kMatch, u"C:\\cfg\\*.ulm", u"c:/CFG/x.ulm", u"true"},
    {Op::kMatch, u"C:\\cfg\\*.ulm", u"C:\\cfg\\sub\\x.ulm", u"false"},
    {Op::kMatch, u"C:\\app\\*\\x.ulm", u"C:\\app\\one\\two\\x.ulm", u"true"},
    {Op::kMatch, u"C:\\app\\*\\x.ulm", u"C:\\apple\\x.ulm", u"true"},
    {Op::kMatch, u"*", u"C:\\dir\\", u"false"},
    {Op::kMatch, u"**", u"C:\\dir\\", u"true"},
    {Op::kMatch, u"mod.dll.*", u"C:\\s\\mod.dll.0123", u"true"},
    {Op::kMatch, u"mod.dll.*", u"C:\\s\\mod.dll", u"false"},
    {Op::kMatch, u"*.ulm", u"", u"false"},
    {Op::kMatch, u"", u"", u"false"},
    {Op::kEqualsNoCase, u"ABC", u"abc", u"true"},
};

// Turns the outcome of every operation into text, predicates included, so that one comparison
// serves the whole table.
std::u16string RunExample(const Example& e) {
  const auto flag = [](bool value) { return std::u16string(value ? u"true" : u"false"); };
  switch (e.op) {
    case Op::kNormalize: {
      // Normalize edits its argument in place, hence the local copy. In "a\..\..\b" the first ".."
      // removes "a", the second has nothing left to remove and stays, which gives "..\b".
      string_t path = S(e.a);
      Path::Normalize(path);
      return U(path);
    }
    case Op::kCombine:
      return U(Path::Combine(S(e.a), S(e.b)));
    case Op::kLongPath:
      // Replaces the global name and clears the error before the lookup, so the rows do not depend
      // on their order.
      UseExecutable(e.a);
      return U(Path::detail::GetExecutableDirectoryLongPathFrom(&FakeExecutableName));
    case Op::kFileName:
      return U(Path::GetFileName(S(e.a)));
    case Op::kMatch:
      return flag(MatchWildcard(e.a, S(e.b)));
    case Op::kEqualsNoCase:
      return flag(EqualsNoCase(e.a, e.b));
  }
  // Reached only for a value outside the enumeration. No row expects "?", so such a row would
  // fail.
  return u"?";
}

// Makes text printable for failure messages: null gives an empty string and a unit outside ASCII
// becomes "?".
std::string Narrow(const char16_t* text) {
  std::string out;
  for (; text && *text; ++text) out.push_back(*text < 0x80 ? static_cast<char>(*text) : '?');
  return out;
}

TEST(Path, DocumentedExamples) {
  for (const auto& e : kExamples) {
    // A mismatch does not stop the loop, so a single run reports all the wrong rows.
    EXPECT_EQ(RunExample(e), std::u16string(e.expected))
        << "op " << static_cast<int>(e.op) << ": " << Narrow(e.a) << " | " << Narrow(e.b);
  }
}

// Every string of up to six characters over an alphabet of separators, dots, a letter, a colon
// and "?" (which makes "\\?\" roots): normalising twice gives what normalising once gives.
TEST(PathNormalize, IsIdempotent) {
  constexpr char16_t kAlphabet[] = {u'a', u'.', u'\\', u'/', u':', u'?'};
  // Holds the strings of the previous length. Extending each by six characters gives 6, 36, 216
  // and so on up to 46656, or 55986 strings checked in total.
  std::vector<std::u16string> level{u""};
  for (int length = 1; length <= 6; ++length) {
    std::vector<std::u16string> next;
    for (const auto& prefix : level) {
      for (char16_t c : kAlphabet) next.push_back(prefix + c);
    }
    for (const auto& text : next) {
      string_t once(text.data(), text.size());
      Path::Normalize(once);
      string_t twice = once;
      Path::Normalize(twice);
      // Stops at the first counterexample, since one broken rule could otherwise print thousands
      // of failures.
      ASSERT_EQ(U(twice), U(once)) << Narrow(text.c_str());
    }
    level = std::move(next);
  }
}

TEST(PathNormalize, WorksInPlaceAndKeepsThePathWhenRoomFails) {
  stand_in::host::CountingAllocator allocator;
  const oru::Allocator<char16_t> bound(&allocator);
  string_t path(u"C:\\one\\two\\..\\three\\.\\four\\", bound);
  // Read after the string was built, so the comparison below sees only what Normalize allocates.
  // The result is shorter than the input and needs no new room.
  const uint64_t allocations = allocator.TotalAllocations();
  Path::Normalize(path);
  EXPECT_EQ(U(path), u"C:\\one\\three\\four");
  EXPECT_EQ(allocator.TotalAllocations(), allocations);

  // Only ".." segments, in a buffer without spare room: the trailing "\" needs one character
  // more, and a failed allocation leaves the text as it was.
  string_t dots(bound, 8);
  dots.append(u"..\\../..", 8);
  // Guards the premise of this case: eight characters in room for eight. With spare capacity the
  // trailing "\" would fit and no allocation would be there to fail.
  ASSERT_EQ(dots.capacity(), dots.size());
  allocator.FailAllocation(1);
  EXPECT_THROW(Path::Normalize(dots), std::bad_alloc);
  // Has to come before the second Normalize, which needs the larger buffer for its nine
  // characters.
  allocator.StopFailing();
  // Even the forward slash is still there, so a failed call leaves no half-converted text behind.
  EXPECT_EQ(U(dots), u"..\\../..");
  Path::Normalize(dots);
  EXPECT_EQ(U(dots), u"..\\..\\..\\");
}

// A leading separator of either kind is enough. A drive needs exactly one letter, a colon and a
// separator, so "C:", "C:x" and "ab:\" all count as relative.
TEST(PathIsAbsolute, Forms) {
  struct Case {
    const char16_t* path;
    bool absolute;
  };
  constexpr Case kCases[] = {
      {u"\\\\srv\\share", true},
      {u"\\x", true},
      {u"/usr/lib", true},
      {u"C:\\x", true},
      {u"C:/x", true},
      {u"C:", false},
      {u"C:x", false},
      {u"x\\y", false},
      {u"", false},
      {u"\\", true},
      {u".\\x", false},
      {u"ab:\\", false},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(Path::IsAbsolute(S(c.path)), c.absolute) << Narrow(c.path);
  }
}

TEST(PathAppend, SeparatorsAndEmptyParts) {
  string_t path;
  // An empty path receives a separator too, whereas the second call finds one at the end and adds
  // nothing.
  Path::AppendSeparator(path);
  EXPECT_EQ(U(path), u"\\");
  Path::AppendSeparator(path);
  EXPECT_EQ(U(path), u"\\");

  path = S(u"C:\\dir/");
  Path::AppendSeparator(path);
  // A trailing "/" already counts as a separator and is not converted to "\".
  EXPECT_EQ(U(path), u"C:\\dir/");
  Path::Append(path, S(u"a/../b"));  // no normalisation
  EXPECT_EQ(U(path), u"C:\\dir/a/../b");
  Path::Append(path, S(u""));
  EXPECT_EQ(U(path), u"C:\\dir/a/../b");

  string_t empty;
  // Joining to an empty path adds no leading separator, which would have turned a relative name
  // into an absolute one.
  Path::Append(empty, u"name");
  EXPECT_EQ(U(empty), u"name");

  string_t mixed = S(u"a/b\\c/");
  Path::ToBackslashes(mixed);
  EXPECT_EQ(U(mixed), u"a\\b\\c\\");

  const std::u16string text = u"C:\\a/b";
  // In "C:\a/b" the last separator is the "/" at index 4, so the name starts at 5. The next check
  // covers only "C:", which has no separator, and gets the start of the range back.
  EXPECT_EQ(Path::FindFileName(text.data(), text.data() + text.size()), text.data() + 5);
  EXPECT_EQ(Path::FindFileName(text.data(), text.data() + 2), text.data());
}

TEST(PathCombine, ResultTakesTheSourceAllocator) {
  stand_in::host::CountingAllocator base_allocator;
  stand_in::host::CountingAllocator relative_allocator;
  const string_t base(u"C:\\a\\long\\enough\\base", oru::Allocator<char16_t>(&base_allocator));
  const string_t relative(u"\\abs\\path\\beyond\\inline",
                          oru::Allocator<char16_t>(&relative_allocator));
  // The joined path takes the allocator of the base. When the second path is absolute the base
  // plays no part, and the result carries that path's own allocator.
  EXPECT_EQ(Path::Combine(base, S(u"x")).get_allocator(), base.get_allocator());
  EXPECT_EQ(Path::Combine(base, relative).get_allocator(), relative.get_allocator());
}

TEST(PathExecutableDirectory, RetriesLongNamesAndReportsFailures) {
  // A name longer than the first buffer of 260: the second try of 520 fits.
  const std::u16string folder = u"/" + std::u16string(300, u'd');
  // The name has 306 characters: 301 for the folder and 5 for "/host". That overflows 260 and fits
  // 520, hence two calls.
  UseExecutable((folder + u"/host").c_str());
  string_t out = S(u"untouched");
  EXPECT_EQ(Path::detail::GetExecutableDirectoryFrom(&FakeExecutableName, out), 0);
  // The forward slash survives here, while the long path variant in the table returns backslashes.
  EXPECT_EQ(U(out), folder);
  EXPECT_EQ(g_exe_calls, 2);

  // Longer than every buffer up to 4160: a failure, out untouched.
  UseExecutable((u"/" + std::u16string(5000, u'd') + u"/host").c_str());
  out = S(u"untouched");
  EXPECT_EQ(Path::detail::GetExecutableDirectoryFrom(&FakeExecutableName, out),
            oru::kResultBufferTooSmall);
  EXPECT_EQ(U(out), u"untouched");
  // The buffer doubles from 260 through 520, 1040 and 2080 to 4160, which makes five tries before
  // giving up.
  EXPECT_EQ(g_exe_calls, 5);

  // The platform fails: its error, mapped.
  UseExecutable(u"/x/host");
  // Set after UseExecutable, which would otherwise reset it to zero.
  g_exe_error = platform::kErrorAccessDenied;
  EXPECT_EQ(Path::detail::GetExecutableDirectoryFrom(&FakeExecutableName, out),
            oru::kResultAccessDenied);
  // The long path variant has no result code to return, so the same failure arrives as an
  // exception that carries it.
  try {
    (void)Path::detail::GetExecutableDirectoryLongPathFrom(&FakeExecutableName);
    ADD_FAILURE() << "no exception";
  } catch (const oru::CheckResultFailedException& e) {
    EXPECT_EQ(e.GetResultCode(), oru::kResultAccessDenied);
    EXPECT_STREQ(e.GetFile(), "helpers/common/path");
    EXPECT_EQ(e.GetLine(), 73);
  }

  // A name without a folder is a failure even when the platform left no error.
  UseExecutable(u"host");
  // The previous case left an access denied error behind. Clearing it proves that the helper
  // reports a failure of its own and does not map a zero to success.
  platform::SetLastError(0);
  EXPECT_EQ(Path::detail::GetExecutableDirectoryFrom(&FakeExecutableName, out),
            oru::kResultUnspecifiedPlatformError);
  // Still the text assigned before the second case, so none of the three failures wrote to the
  // output.
  EXPECT_EQ(U(out), u"untouched");
}

TEST(PathExecutableDirectory, IsTheFolderOfThisProgram) {
  char native[4096];
  const ssize_t n = readlink("/proc/self/exe", native, sizeof native - 1);
  ASSERT_GT(n, 0);
  // readlink writes no terminator, so the length has to come from its return value.
  std::string folder(native, static_cast<std::size_t>(n));
  folder.erase(folder.rfind('/'));
  std::u16string expected;
  for (char c : folder) expected.push_back(c == '/' ? u'\\' : static_cast<char16_t>(c));

  string_t directory;
  ASSERT_EQ(Path::GetExecutableDirectory(directory), 0);
  string_t long_path = Path::GetExecutableDirectoryLongPath();
  EXPECT_EQ(U(long_path), expected);
  // A relative path is joined and its slashes are converted; the absolute one below comes back
  // exactly as given.
  EXPECT_EQ(U(Path::CombineWithExecutableDirectory(S(u"mods/zt_service.dll"))),
            expected + u"\\mods\\zt_service.dll");
  EXPECT_EQ(U(Path::CombineWithExecutableDirectory(S(u"/etc/x"))), u"/etc/x");
  EXPECT_EQ(Path::IsDirectory(directory), 0);
}

}  // namespace
}  // namespace tarvik::helpers
