// xml_names.cpp - the name test of the XML storage.

#include "stand_ins/service_module/xml/xml_names.h"

namespace stand_in::service_module {
namespace {

// Checks a name byte by byte without decoding it, so the bytes of a multi-byte UTF-8 character
// pass because each is 0x80 or above.
bool IsNameStart(unsigned char c) noexcept {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':' || c >= 0x80;
}

bool IsNameChar(unsigned char c) noexcept {
  return IsNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

}  // namespace

bool IsXmlName(const char* name) noexcept {
  // An empty text fails here too, because its NUL is no start character.
  if (!name || !IsNameStart(static_cast<unsigned char>(*name))) return false;
  for (const char* p = name + 1; *p; ++p) {
    if (!IsNameChar(static_cast<unsigned char>(*p))) return false;
  }
  return true;
}

}  // namespace stand_in::service_module
