// native_path.cpp - wide Windows-style paths to native UTF-8 paths and back.

#include "platform/native_path.h"

#include "platform/win32_error.h"

namespace platform {

namespace {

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

bool IsSeparator(char16_t c) {
  return c == u'\\' || c == u'/';
}

bool IsAsciiLetter(char16_t c) {
  return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

}  // namespace

uint32_t ToNativePath(const char16_t* path, std::string* native) {
  native->clear();
  if (!path || !*path) return kErrorPathNotFound;
  if (IsAsciiLetter(path[0]) && path[1] == u':') return kErrorPathNotFound;
  if (IsSeparator(path[0]) && IsSeparator(path[1])) return kErrorPathNotFound;
  for (const char16_t* p = path; *p; ++p) {
    char32_t cp = *p;
    if (cp >= 0xd800 && cp <= 0xdbff) {
      if (p[1] < 0xdc00 || p[1] > 0xdfff) return kErrorInvalidName;
      cp = 0x10000 + ((cp - 0xd800) << 10) + (p[1] - 0xdc00);
      ++p;
    } else if (cp >= 0xdc00 && cp <= 0xdfff) {
      return kErrorInvalidName;
    } else if (cp == u'\\') {
      cp = u'/';
    }
    AppendUtf8(cp, native);
  }
  return kErrorSuccess;
}

bool FileNameToWide(const std::string& name, std::u16string* wide) {
  wide->clear();
  const auto* s = reinterpret_cast<const unsigned char*>(name.data());
  const std::size_t n = name.size();
  for (std::size_t i = 0; i < n;) {
    const unsigned char b = s[i];
    char32_t cp;
    std::size_t len;
    if (b < 0x80) {
      cp = b;
      len = 1;
    } else if ((b & 0xe0) == 0xc0) {
      cp = b & 0x1f;
      len = 2;
    } else if ((b & 0xf0) == 0xe0) {
      cp = b & 0x0f;
      len = 3;
    } else if ((b & 0xf8) == 0xf0) {
      cp = b & 0x07;
      len = 4;
    } else {
      return false;
    }
    if (i + len > n) return false;
    for (std::size_t k = 1; k < len; ++k) {
      if ((s[i + k] & 0xc0) != 0x80) return false;
      cp = (cp << 6) | (s[i + k] & 0x3f);
    }
    static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kMin[len] || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return false;
    if (cp >= 0x10000) {
      cp -= 0x10000;
      wide->push_back(static_cast<char16_t>(0xd800 + (cp >> 10)));
      wide->push_back(static_cast<char16_t>(0xdc00 + (cp & 0x3ff)));
    } else {
      wide->push_back(static_cast<char16_t>(cp));
    }
    i += len;
  }
  return true;
}

}  // namespace platform
