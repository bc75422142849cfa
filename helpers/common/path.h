// path.h - building and inspecting file-system paths as wide strings.
//
// The helpers are pure string functions over the framework's UTF-16 strings: both "\" and "/"
// are read as separators, and every separator they write is "\". Drive ("C:\"), UNC
// ("\\server\share") and long-path ("\\?\") roots are recognised and kept; a path whose first
// character is "\" or "/" is absolute. The platform layer translates such paths into Linux
// paths when a file is touched (only GetExecutableDirectory and IsDirectory touch one here).
//
// Results are new strings bound to the allocator of the string they come from (Combine: the
// base's, or the relative path's when that is absolute). Failures are the string's exceptions
// (std::bad_alloc "bad allocation", std::length_error); the functions that touch the file
// system report result codes, except GetExecutableDirectoryLongPath, which throws them.
// Stateless: any thread may call them at once; each string belongs to its caller's thread.

#pragma once

#include "oru/result.h"
#include "oru/types/basic_string.h"

namespace tarvik::helpers {

namespace Path {

using string_t = oru::types::wstring_t;

// "\\" at the start, a "\" or "/" at the start, or a drive with its separator ("C:\", "C:/").
// A drive and ":" alone is not absolute.
[[nodiscard]] bool IsAbsolute(const char16_t* first, const char16_t* last) noexcept;
[[nodiscard]] bool IsAbsolute(const string_t& path) noexcept;

// Drops empty and "." segments and resolves ".." against the segment before it, in place;
// ".." that would climb above the root stays after it. The root is kept (a drive's separator
// and a single leading separator become "\"), every other separator becomes "\", and no
// trailing separator remains except after unresolved "..". Allocates only when a path that is
// nothing but unresolved ".." needs its trailing separator and has no room for it.
void Normalize(string_t& path);

// relative when it is absolute (unchanged); "D:" gives "D:\"; otherwise base, a separator and
// relative, normalised. An empty relative gives the normalised base.
[[nodiscard]] string_t Combine(const string_t& base, const string_t& relative);

// Combine with the folder of the host's executable; throws as GetExecutableDirectoryLongPath.
[[nodiscard]] string_t CombineWithExecutableDirectory(const string_t& relative);

// Appends a separator when the path is not empty, then name; nothing for an empty name.
void Append(string_t& path, const string_t& name);
void Append(string_t& path, const char16_t* name);

// Appends "\" unless the path ends with "\" or "/"; an empty path becomes "\".
void AppendSeparator(string_t& path);

// Just after the last "\" or "/" of [first, last); first when there is none.
[[nodiscard]] const char16_t* FindFileName(const char16_t* first, const char16_t* last) noexcept;

// The text after the last separator; a copy of the whole path when there is none.
[[nodiscard]] string_t GetFileName(const string_t& path);

// Every "/" becomes "\".
void ToBackslashes(string_t& path) noexcept;

// The folder of the host process's executable file into out (left as it was on failure).
[[nodiscard]] oru::ResultCode GetExecutableDirectory(string_t& out);

// GetExecutableDirectory, normalised. There are no drives here, so no "\\?\" prefix is put in
// front. Throws oru::CheckResultFailedException with the failure code.
[[nodiscard]] string_t GetExecutableDirectoryLongPath();

// 0 for a folder, 1 for anything else that exists (a symbolic link counts as a file, also one to
// a folder), the mapped platform error when the entry cannot be read.
[[nodiscard]] oru::ResultCode IsDirectory(const string_t& path);

namespace detail {
// Where GetExecutableDirectory takes the executable's file name from; shaped like
// platform::GetExecutableFileName. Tests pass their own to reach the cut-off and failure paths.
using ExecutableNameSource = uint32_t (*)(char16_t* buffer, uint32_t size) noexcept;
[[nodiscard]] oru::ResultCode GetExecutableDirectoryFrom(ExecutableNameSource source,
                                                         string_t& out);
[[nodiscard]] string_t GetExecutableDirectoryLongPathFrom(ExecutableNameSource source);
}  // namespace detail

}  // namespace Path

// Whether two NUL-terminated names are equal without regard to case (platform::ToUpper). A null
// pointer counts as the empty name.
[[nodiscard]] bool EqualsNoCase(const char16_t* a, const char16_t* b) noexcept;

// Whether path matches the wildcard pattern: "*" any run of characters in the file name, "?"
// one character; characters compare without case and "\" equals "/". The pattern's directory
// part selects the directories (see path.cpp). An empty path never matches. Allocates nothing.
[[nodiscard]] bool MatchWildcard(const char16_t* pattern_first, const char16_t* pattern_last,
                                 const char16_t* path_first, const char16_t* path_last) noexcept;
[[nodiscard]] bool MatchWildcard(const Path::string_t& pattern,
                                 const Path::string_t& path) noexcept;
// A NUL-terminated pattern, such as a literal.
[[nodiscard]] bool MatchWildcard(const char16_t* pattern, const Path::string_t& path) noexcept;

}  // namespace tarvik::helpers
