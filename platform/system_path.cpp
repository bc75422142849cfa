// system_path.cpp - path translation at the system boundary.

#include "platform/system_path.h"

#include "platform/win32_error.h"

namespace platform {

namespace {

// Turns a UTF-16 path into a UTF-8 system name in a single pass. ToSystemPath refuses empty paths
// and Windows roots, then maps separators to slashes, joins surrogate pairs and hands each code
// point to AppendUtf8. WideView makes the view it takes from a terminated text; null becomes an
// empty view, which ToSystemPath answers with path-not-found.
bool IsSeparator(char16_t c) { return c == u'\\' || c == u'/'; }

// Writes 1 to 4 bytes, 6 bits in each byte after the first: 0x20ac becomes e2 82 ac. It does not
// check for surrogates; the caller must have dealt with them.
void AppendUtf8(char32_t cp, std::string* out) {
  if (cp < 0x80) {
    out->push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out->push_back(static_cast<char>(0xc0 | (cp >> 6)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3f)));
  } else if (cp < 0x10000) {
    out->push_back(static_cast<char>(0xe0 | (cp >> 12)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3f)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3f)));
  } else {
    out->push_back(static_cast<char>(0xf0 | (cp >> 18)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3f)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3f)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3f)));
  }
}

}  // namespace

uint32_t ToSystemPath(std::u16string_view path, std::string* out) {
  if (path.empty()) return kErrorPathNotFound;
  // "X:" (drive) and "\\" (UNC, long-path prefix) roots name nothing on this system.
  if (path.size() >= 2 && path[1] == u':') return kErrorPathNotFound;
  if (path.size() >= 2 && path[0] == u'\\' && path[1] == u'\\') return kErrorPathNotFound;

  out->clear();
  // One byte per unit is exact for ASCII; other text may make the string grow.
  out->reserve(path.size());
  for (size_t i = 0; i < path.size(); ++i) {
    const char16_t c = path[i];
    // A view can hold a NUL, and a system call taking a C string would end the name there.
    if (c == 0) return kErrorInvalidName;
    if (IsSeparator(c)) {
      out->push_back('/');
      continue;
    }
    if (c >= 0xd800 && c <= 0xdbff) {
      if (i + 1 >= path.size() || path[i + 1] < 0xdc00 || path[i + 1] > 0xdfff) {
        return kErrorInvalidName;
      }
      const char32_t cp = 0x10000 + ((char32_t{c} - 0xd800) << 10) + (path[i + 1] - 0xdc00);
      AppendUtf8(cp, out);
      ++i;
      continue;
    }
    // The pair branch skips its second half, so a low surrogate seen here has no high one before
    // it.
    if (c >= 0xdc00 && c <= 0xdfff) return kErrorInvalidName;
    AppendUtf8(c, out);
  }
  return kErrorSuccess;
}

std::u16string_view WideView(const char16_t* text) noexcept {
  return text ? std::u16string_view(text) : std::u16string_view();
}

}  // namespace platform
