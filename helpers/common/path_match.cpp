// path_match.cpp - comparing names without case and matching paths against wildcard patterns.

#include <algorithm>

#include "helpers/common/path.h"
#include "helpers/common/path_chars.h"

namespace tarvik::helpers {

namespace {

using path_chars::IsSeparator;
using path_chars::SameChar;

bool SameChars(const char16_t* a, const char16_t* b, std::size_t n) {
  return std::equal(a, a + n, b, SameChar);
}

bool IsWildcard(char16_t c) {
  return c == u'*' || c == u'?';
}

// The last occurrence of [pattern, pattern + n) that lies wholly inside [first, last), or null.
const char16_t* FindLast(const char16_t* first, const char16_t* last, const char16_t* pattern,
                         std::size_t n) {
  if (static_cast<std::size_t>(last - first) < n) return nullptr;
  for (const char16_t* at = last - n;; --at) {
    if (SameChars(at, pattern, n)) return at;
    if (at == first) return nullptr;
  }
}

// The directory rule. pattern_name and path_name are where the file names begin.
bool DirectoryMatches(const char16_t* pattern, const char16_t* pattern_name,
                      const char16_t* pattern_last, const char16_t* path, const char16_t* path_name,
                      const char16_t* path_last) {
  const auto pattern_directory = static_cast<std::size_t>(pattern_name - pattern);
  const auto path_directory = static_cast<std::size_t>(path_name - path);
  if (Path::IsAbsolute(pattern, pattern_last)) {
    const char16_t* wildcard = std::find_if(pattern, pattern_name, IsWildcard);
    if (wildcard != pattern_name) {
      // Only what comes before the wildcard is compared, less the character just before it.
      const std::size_t k =
          wildcard == pattern ? 0 : static_cast<std::size_t>(wildcard - pattern) - 1;
      return static_cast<std::size_t>(path_last - path) >= k && SameChars(pattern, path, k);
    }
    return path_directory == pattern_directory && SameChars(pattern, path, pattern_directory);
  }
  if (pattern_directory == 0) return true;
  // The path's directory must end with the pattern's, starting at a segment boundary. The last
  // occurrence at a boundary decides; an occurrence that is not at one sends the search to the
  // occurrences that end before its last character.
  const char16_t* limit = path_name;
  while (const char16_t* at = FindLast(path, limit, pattern, pattern_directory)) {
    if (at == path || IsSeparator(at[-1])) return at + pattern_directory == path_name;
    limit = at + pattern_directory - 1;
  }
  return false;
}

// The name rule: "*" any run, "?" one character, one "*" remembered for backtracking.
bool NameMatches(const char16_t* pattern, const char16_t* pattern_last, const char16_t* name,
                 const char16_t* name_last) {
  const std::u16string_view whole(pattern, static_cast<std::size_t>(pattern_last - pattern));
  if (whole.empty() || whole == u"*" || whole == u"*.*") return name != name_last;
  const char16_t* star = nullptr;
  const char16_t* star_name = nullptr;
  while (name != name_last) {
    if (pattern != pattern_last && *pattern == u'*') {
      star = pattern++;
      star_name = name;
    } else if (pattern != pattern_last && (*pattern == u'?' || SameChar(*pattern, *name))) {
      ++pattern;
      ++name;
    } else if (star != nullptr) {
      pattern = star + 1;
      name = ++star_name;
    } else {
      return false;
    }
  }
  return std::all_of(pattern, pattern_last, [](char16_t c) { return c == u'*'; });
}

}  // namespace

bool EqualsNoCase(const char16_t* a, const char16_t* b) noexcept {
  const std::u16string_view left = a ? std::u16string_view(a) : std::u16string_view();
  const std::u16string_view right = b ? std::u16string_view(b) : std::u16string_view();
  return platform::CompareNoCase(left.data(), left.size(), right.data(), right.size()) == 0;
}

bool MatchWildcard(const char16_t* pattern_first, const char16_t* pattern_last,
                   const char16_t* path_first, const char16_t* path_last) noexcept {
  if (path_first == path_last) return false;
  const char16_t* pattern_name = path_chars::FindFileName(pattern_first, pattern_last);
  const char16_t* path_name = path_chars::FindFileName(path_first, path_last);
  if (path_name - path_first < pattern_name - pattern_first) return false;
  return DirectoryMatches(pattern_first, pattern_name, pattern_last, path_first, path_name,
                          path_last) &&
         NameMatches(pattern_name, pattern_last, path_name, path_last);
}

bool MatchWildcard(const Path::string_t& pattern, const Path::string_t& path) noexcept {
  return MatchWildcard(pattern.data(), pattern.data() + pattern.size(), path.data(),
                       path.data() + path.size());
}

bool MatchWildcard(const char16_t* pattern, const Path::string_t& path) noexcept {
  const std::u16string_view text = pattern ? std::u16string_view(pattern) : std::u16string_view();
  return MatchWildcard(text.data(), text.data() + text.size(), path.data(),
                       path.data() + path.size());
}

}  // namespace tarvik::helpers
