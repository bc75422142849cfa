// native_path.cpp - wide Windows-style paths to native UTF-8 paths and back.

#include "platform/native_path.h"

#include "platform/utf8.h"
#include "platform/win32_error.h"

namespace platform {

namespace {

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
  for (std::size_t i = 0; i < name.size();) {
    char32_t cp = 0;
    const int length = DecodeUtf8(name.data() + i, name.size() - i, &cp);
    if (length < 0) return false;
    if (cp >= 0x10000) {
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
