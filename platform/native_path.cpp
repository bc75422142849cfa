// native_path.cpp - wide Windows-style paths to native UTF-8 paths and back.

#include "platform/native_path.h"

#include <algorithm>

#include "platform/utf8.h"
#include "platform/win32_error.h"

namespace platform {

namespace {

// Converts names between UTF-16 and UTF-8 at the system boundary. ToNativePath refuses Windows
// roots first, then has WideToUtf8 join surrogate pairs and encode each code point, and last turns
// backslashes into slashes. FileNameToWide goes the other way, for names that come from the
// system. Failures are reported through the return value only; the last error is left to the
// caller.
void AppendUtf8(char32_t cp, std::string* out) {
  char bytes[kMaxUtf8Length];
  out->append(bytes, static_cast<std::size_t>(EncodeUtf8(cp, bytes)));
}

bool IsSeparator(char16_t c) {
  return c == u'\\' || c == u'/';
}

bool IsAsciiLetter(char16_t c) {
  return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

}  // namespace

bool WideToUtf8(std::u16string_view text, std::string* out) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t cp = text[i];
    if (cp >= 0xd800 && cp <= 0xdbff) {
      if (i + 1 == text.size() || text[i + 1] < 0xdc00 || text[i + 1] > 0xdfff) return false;
      // Each half carries 10 bits: d83d de00 gives 0x10000 + (0x3d << 10) + 0x200 = 0x1f600.
      cp = 0x10000 + ((cp - 0xd800) << 10) + (text[i + 1] - 0xdc00);
      ++i;
    } else if (cp >= 0xdc00 && cp <= 0xdfff) {
      return false;
    }
    AppendUtf8(cp, out);
  }
  return true;
}

uint32_t ToNativePath(const char16_t* path, std::string* native) {
  native->clear();
  if (!path || !*path) return kErrorPathNotFound;
  // path[0] is not the terminator here, so path[1] can be read; at worst it is the terminator.
  if (IsAsciiLetter(path[0]) && path[1] == u':') return kErrorPathNotFound;
  if (IsSeparator(path[0]) && IsSeparator(path[1])) return kErrorPathNotFound;
  if (!WideToUtf8(path, native)) {
    // WideToUtf8 appends as it goes, so a lone surrogate leaves the text before it behind.
    native->clear();
    return kErrorInvalidName;
  }
  // A "\" byte never occurs inside a multibyte sequence, so the bytes can be replaced in place.
  std::replace(native->begin(), native->end(), '\\', '/');
  return kErrorSuccess;
}

bool FileNameToWide(const std::string& name, std::u16string* wide) {
  wide->clear();
  for (std::size_t i = 0; i < name.size();) {
    char32_t cp = 0;
    const int length = DecodeUtf8(name.data() + i, name.size() - i, &cp);
    if (length < 0) return false;
    if (cp >= 0x10000) {
      // The inverse split: 0x1f600 leaves 0xf600, whose upper bits 0x3d give d83d and lower bits
      // 0x200 give de00.
      cp -= 0x10000;
      wide->push_back(static_cast<char16_t>(0xd800 + (cp >> 10)));
      wide->push_back(static_cast<char16_t>(0xdc00 + (cp & 0x3ff)));
    } else {
      wide->push_back(static_cast<char16_t>(cp));
    }
    i += static_cast<std::size_t>(length);
  }
  return true;
}

}  // namespace platform
