// path.cpp - the path helpers: roots, normalisation, combination and the executable's folder.

#include "helpers/common/path.h"

#include "helpers/common/path_chars.h"
#include "oru/exceptions.h"
#include "platform/executable_path.h"
#include "platform/file.h"
#include "platform/win32_error.h"

namespace tarvik::helpers {

namespace {

using path_chars::IsSeparator;

bool StartsWith(const char16_t* p, std::size_t n, std::u16string_view prefix) {
  return n >= prefix.size() && std::u16string_view(p, prefix.size()) == prefix;
}

// The position of the next "\" at or after from (the "\\" roots know no "/"), or n.
std::size_t NextBackslash(const char16_t* p, std::size_t n, std::size_t from) {
  while (from < n && p[from] != u'\\') ++from;
  return from;
}

// Server and share: up to the "\" that follows the share, or the end.
std::size_t ServerShareEnd(const char16_t* p, std::size_t n, std::size_t server) {
  const std::size_t server_end = NextBackslash(p, n, server);
  return server_end < n ? NextBackslash(p, n, server_end + 1) : n;
}

// The root at the start of a path. A drive root's separator, or a single leading separator, is
// to be written as "\" (rewrite); "\\" roots stay as they are and keep one separator that
// follows them.
struct Root {
  std::size_t rest = 0;  // where the text after the root begins
  std::size_t rewrite = kNoRewrite;
  static constexpr std::size_t kNoRewrite = static_cast<std::size_t>(-1);
};

Root FindRoot(const char16_t* p, std::size_t n) {
  std::size_t end = 0;
  if (StartsWith(p, n, u"\\\\?\\UNC\\")) {
    end = ServerShareEnd(p, n, 8);
  } else if (StartsWith(p, n, u"\\\\?\\")) {
    end = (n >= 7 && p[5] == u':' && IsSeparator(p[6])) ? 7 : NextBackslash(p, n, 4);
  } else if (StartsWith(p, n, u"\\\\")) {
    end = ServerShareEnd(p, n, 2);
  } else if (n >= 3 && p[1] == u':' && IsSeparator(p[2])) {
    return Root{3, 2};
  } else if (n >= 1 && IsSeparator(p[0])) {
    return Root{1, 0};
  } else {
    return Root{};
  }
  if (end < n && IsSeparator(p[end])) ++end;
  return Root{end};
}

bool IsDots(const char16_t* s, std::size_t length, std::size_t dots) {
  if (length != dots) return false;
  for (std::size_t i = 0; i < length; ++i) {
    if (s[i] != u'.') return false;
  }
  return true;
}

struct Packed {
  std::size_t rest = 0;             // where the text after the root begins
  std::size_t first = 0;            // where the packed segments begin; [rest, first) is the gap
  bool trailing_separator = false;  // only unresolved ".." remain: one "\" belongs behind them
};

// Walks the segments after the root from the last to the first and packs the kept ones, joined
// by "\", against the end of the buffer, with the unresolved ".." in front. The packed text is
// never longer than the text it came from, so it fits where that text was.
Packed PackSegments(char16_t* p, std::size_t n, const Root& root) noexcept {
  if (root.rewrite != Root::kNoRewrite) p[root.rewrite] = u'\\';
  std::size_t write = n;
  std::size_t pending_up = 0;
  bool kept_any = false;
  auto put = [&](const char16_t* segment, std::size_t length) {
    if (write != n) p[--write] = u'\\';
    oru::char_traits<char16_t>::move(p + write - length, segment, length);
    write -= length;
  };
  std::size_t end = n;
  while (end > root.rest) {
    std::size_t start = end;
    while (start > root.rest && !IsSeparator(p[start - 1])) --start;
    const std::size_t length = end - start;
    if (length == 0 || IsDots(p + start, length, 1)) {
      // dropped
    } else if (IsDots(p + start, length, 2)) {
      ++pending_up;
    } else if (pending_up > 0) {
      --pending_up;
    } else {
      put(p + start, length);
      kept_any = true;
    }
    end = start > root.rest ? start - 1 : root.rest;
  }
  for (std::size_t i = 0; i < pending_up; ++i) put(u"..", 2);
  return Packed{root.rest, write, !kept_any && pending_up > 0};
}

// Whether the text after the root holds nothing but dots and separators: only then can the
// normalised path be one character longer than the original (".." gives "..\").
bool OnlyDotsAndSeparators(const char16_t* first, const char16_t* last) {
  for (; first != last; ++first) {
    if (*first != u'.' && !IsSeparator(*first)) return false;
  }
  return true;
}

// The mapped last error, or the unspecified platform error when the platform left none.
oru::ResultCode LastErrorResult() {
  const oru::ResultCode code = oru::ResultFromWin32Error(platform::GetLastError());
  return oru::Failed(code) ? code : oru::kResultUnspecifiedPlatformError;
}

}  // namespace

namespace Path {

bool IsAbsolute(const char16_t* first, const char16_t* last) noexcept {
  const auto n = last - first;
  if (n >= 1 && IsSeparator(first[0])) return true;  // also "\\server" and "\\?\"
  return n >= 3 && first[1] == u':' && IsSeparator(first[2]);
}

bool IsAbsolute(const string_t& path) noexcept {
  return IsAbsolute(path.data(), path.data() + path.size());
}

void Normalize(string_t& path) {
  if (path.empty()) return;
  // Room for the one character that normalisation may add, taken first so that a failed
  // allocation leaves the path as it was.
  const Root root = FindRoot(path.data(), path.size());
  if (path.capacity() == path.size() &&
      OnlyDotsAndSeparators(path.data() + root.rest, path.data() + path.size())) {
    path.reserve(path.size() + 1);
  }
  const Packed packed = PackSegments(path.data(), path.size(), root);
  path.erase(packed.rest, packed.first - packed.rest);
  if (packed.trailing_separator) path.append(u"\\", 1);
}

string_t Combine(const string_t& base, const string_t& relative) {
  if (IsAbsolute(relative)) return relative;
  if (relative.size() == 2 && relative[1] == u':') {
    string_t drive(relative.get_allocator(), 3);
    drive.append(relative);
    drive.append(u"\\", 1);
    return drive;
  }
  string_t result(base.get_allocator(), std::size_t{base.size()} + 1 + relative.size());
  result.append(base);
  if (!relative.empty()) {
    if (!result.empty()) AppendSeparator(result);
    result.append(relative);
  }
  Normalize(result);
  return result;
}

string_t CombineWithExecutableDirectory(const string_t& relative) {
  if (IsAbsolute(relative)) return relative;
  return Combine(GetExecutableDirectoryLongPath(), relative);
}

void Append(string_t& path, const char16_t* name) {
  if (name == nullptr || *name == 0) return;
  if (!path.empty()) AppendSeparator(path);
  path.append(name);
}

void Append(string_t& path, const string_t& name) {
  if (name.empty()) return;
  if (!path.empty()) AppendSeparator(path);
  path.append(name);
}

void AppendSeparator(string_t& path) {
  if (path.empty() || !IsSeparator(path.back())) path.append(u"\\", 1);
}

const char16_t* FindFileName(const char16_t* first, const char16_t* last) noexcept {
  return path_chars::FindFileName(first, last);
}

string_t GetFileName(const string_t& path) {
  const char16_t* end = path.data() + path.size();
  const char16_t* name = FindFileName(path.data(), end);
  return string_t(name, static_cast<std::size_t>(end - name), path.get_allocator());
}

void ToBackslashes(string_t& path) noexcept {
  for (char16_t& c : path) {
    if (c == u'/') c = u'\\';
  }
}

oru::ResultCode detail::GetExecutableDirectoryFrom(ExecutableNameSource source, string_t& out) {
  string_t buffer;
  uint32_t size = 260;
  for (int attempt = 0; attempt < 5; ++attempt, size *= 2) {
    buffer.resize(size);
    const uint32_t length = source(buffer.data(), size);
    if (length == 0) return LastErrorResult();
    if (length == size) continue;  // cut off: try a buffer twice as large
    const char16_t* first = buffer.data();
    const char16_t* name = FindFileName(first, first + length);
    if (name == first) return LastErrorResult();
    std::size_t directory = static_cast<std::size_t>(name - 1 - first);
    // A root keeps its separator: "\host" gives "\", "C:\host.exe" gives "C:\".
    if (directory == 0 || first[directory - 1] == u':') ++directory;
    out.assign(first, directory);
    return oru::kResultNoError;
  }
  // Even 4160 characters were not enough: say so rather than leave out unset.
  return oru::ResultFromWin32Error(platform::kErrorInsufficientBuffer);
}

oru::ResultCode GetExecutableDirectory(string_t& out) {
  return detail::GetExecutableDirectoryFrom(&platform::GetExecutableFileName, out);
}

string_t detail::GetExecutableDirectoryLongPathFrom(ExecutableNameSource source) {
  string_t directory;
  const oru::ResultCode code = GetExecutableDirectoryFrom(source, directory);
  if (oru::Failed(code)) {
    throw oru::CheckResultFailedException("helpers/common/path", 73, string_t(), code);
  }
  Normalize(directory);
  return directory;
}

string_t GetExecutableDirectoryLongPath() {
  return detail::GetExecutableDirectoryLongPathFrom(&platform::GetExecutableFileName);
}

oru::ResultCode IsDirectory(const string_t& path) {
  const uint32_t attributes = platform::GetFileAttributesW(path.empty() ? nullptr : path.c_str());
  if (attributes == platform::kInvalidFileAttributes) {
    const uint32_t error = platform::GetLastError();
    if (error != platform::kErrorSuccess) return oru::ResultFromWin32Error(error);
  }
  if (attributes & platform::kFileAttributeReparsePoint) return 1;
  return (attributes & platform::kFileAttributeDirectory) ? 0 : 1;
}

}  // namespace Path

}  // namespace tarvik::helpers
