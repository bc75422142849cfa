// text_conversion.cpp - the two-pass converters and the cast helpers.
//
// Each converter is one loop over the input that hands every code point to a sink: the counting
// pass sinks count, the converting pass sinks write. The loop alone decides what is valid, so
// the two passes cannot disagree.

#include "oru/text_conversion.h"

#include <cstring>
#include <new>
#include <stdexcept>

#include "oru/crt_multibyte.h"
#include "oru/result.h"
#include "oru/std_errors.h"
#include "oru/utf16.h"

namespace oru {

namespace {

constexpr char32_t kLargestCodePoint = 0x10FFFF;

using detail::NextCodePoint;
using detail::Utf16Length;

// Writes a code point of at most 0x10FFFF as UTF-16 and moves out past it.
void PutUtf16(char16_t*& out, char32_t cp) noexcept {
  detail::PutUtf16(cp, [&](char16_t unit) { *out++ = unit; });
}

// Multibyte code page: feeds every character of [first, last) to sink; false at the first
// byte sequence that is no character.
template <class Sink>
bool ForEachMultiByteCharacter(const char* first, const char* last, Sink sink) {
  for (const char* p = first; p != last;) {
    char32_t cp = 0;
    int length = 1;
    if (*p != 0) {
      length = detail::MultiByteToCodePoint(&cp, p, static_cast<std::size_t>(last - p));
      if (length <= 0 || cp > kLargestCodePoint) return false;
    }
    sink(cp);
    p += length;
  }
  return true;
}

// Lenient UTF-8: one code point at p (p < end), or false for an invalid lead byte or a sequence
// cut by the end. Continuation bytes are taken by their low six bits.
bool NextUtf8CodePoint(const uint8_t*& p, const uint8_t* end, char32_t& cp) noexcept {
  const uint8_t b0 = p[0];
  int length;
  if (b0 < 0x80) {
    cp = b0;
    length = 1;
  } else if ((b0 & 0xE0) == 0xC0) {
    cp = b0 & 0x1F;
    length = 2;
  } else if ((b0 & 0xF0) == 0xE0) {
    cp = b0 & 0x0F;
    length = 3;
  } else if ((b0 & 0xF8) == 0xF0) {
    cp = b0 & 0x07;
    length = 4;
  } else {
    return false;
  }
  if (end - p < length) return false;
  for (int i = 1; i < length; ++i) cp = (cp << 6) | (p[i] & 0x3F);
  p += length;
  return true;
}

template <class Sink>
bool ForEachUtf8CodePoint(const char* first, const char* last, Sink sink) {
  const auto* p = reinterpret_cast<const uint8_t*>(first);
  const auto* end = reinterpret_cast<const uint8_t*>(last);
  while (p != end) {
    char32_t cp;
    if (!NextUtf8CodePoint(p, end, cp) || cp > kLargestCodePoint) return false;
    sink(cp);
  }
  return true;
}

// Multibyte form of one UTF-16 code point: its byte count (the code point 0 is one 0 byte), or
// -1 when it has none.
int MultiByteForm(char* scratch, char32_t cp) noexcept {
  if (cp == 0) {
    scratch[0] = 0;
    return 1;
  }
  return detail::CodePointToMultiByte(scratch, cp);
}

// Runs the allocation of a target; an allocation failure or a size past the target's limit
// becomes kResultOutOfMemory.
template <class Prepare>
ResultCode Allocate(Prepare prepare) noexcept {
  try {
    prepare();
    return kResultNoError;
  } catch (const std::bad_alloc&) {
    return kResultOutOfMemory;
  } catch (const std::length_error&) {
    return kResultOutOfMemory;
  }
}

// Decodes narrow text (by a ForEach... reader) into a wide string.
template <class Reader>
ResultCode DecodeInto(const char* first, const char* last, types::wstring_t& target,
                      Reader for_each) {
  std::size_t units = 0;
  if (!for_each(first, last, [&](char32_t cp) { units += Utf16Length(cp); })) {
    return kResultInvalidArgument;
  }
  const ResultCode code = Allocate([&] { target.resize(units); });
  if (Failed(code)) return code;
  char16_t* out = target.data();
  (void)for_each(first, last, [&](char32_t cp) { PutUtf16(out, cp); });
  return kResultNoError;
}

}  // namespace

char16_t* WideTextBuffer::Reset(uint32_t length) {
  char16_t* fresh = allocator_.allocate(std::size_t{length} + 1);
  std::memset(fresh, 0, (std::size_t{length} + 1) * sizeof(char16_t));
  allocator_.deallocate(data_);
  data_ = fresh;
  length_ = length;
  return fresh;
}

ResultCode DecodeMultiByte(const char* first, const char* last, types::wstring_t& target) {
  return DecodeInto(first, last, target, [](const char* f, const char* l, auto sink) {
    return ForEachMultiByteCharacter(f, l, sink);
  });
}

ResultCode DecodeMultiByte(const char* first, const char* last, WideTextBuffer& target) {
  std::size_t units = 0;
  if (!ForEachMultiByteCharacter(first, last, [&](char32_t cp) { units += Utf16Length(cp); })) {
    return kResultInvalidArgument;
  }
  if (units > types::wstring_t::kMaxSize) return kResultOutOfMemory;
  char16_t* out = nullptr;
  const ResultCode code = Allocate([&] { out = target.Reset(static_cast<uint32_t>(units)); });
  if (Failed(code)) return code;
  (void)ForEachMultiByteCharacter(first, last, [&](char32_t cp) { PutUtf16(out, cp); });
  return kResultNoError;
}

ResultCode CountMultiByteLength(const char16_t* first, const char16_t* last, uint32_t& count) {
  std::size_t bytes = 0;
  char scratch[detail::kMaxMultiByteLength];
  for (const char16_t* p = first; p != last;) {
    const int length = MultiByteForm(scratch, NextCodePoint(p, last));
    if (length <= 0) {
      count = static_cast<uint32_t>(bytes);
      return kResultInvalidArgument;
    }
    bytes += static_cast<std::size_t>(length);
    if (bytes > UINT32_MAX) return kResultOutOfMemory;
  }
  count = static_cast<uint32_t>(bytes);
  return kResultNoError;
}

ResultCode EncodeMultiByte(const char16_t* first, const char16_t* last, types::string_t& target) {
  uint32_t bytes = 0;
  const ResultCode counted = CountMultiByteLength(first, last, bytes);
  if (Failed(counted)) return counted;
  const ResultCode code = Allocate([&] { target.resize(bytes); });
  if (Failed(code)) return code;
  char* out = target.data();
  for (const char16_t* p = first; p != last;) out += MultiByteForm(out, NextCodePoint(p, last));
  return kResultNoError;
}

ResultCode EncodeMultiByteToBuffer(const char16_t* text, uint32_t length, char* buffer,
                                   uint32_t& size) {
  const uint32_t room = size;
  uint32_t written = 0;
  char scratch[detail::kMaxMultiByteLength];
  ResultCode code = kResultNoError;
  for (const char16_t *p = text, *end = text + length; p != end;) {
    const int bytes = MultiByteForm(scratch, NextCodePoint(p, end));
    if (bytes <= 0) {
      code = kResultInvalidArgument;
      break;
    }
    if (static_cast<uint32_t>(bytes) > room - written) {
      code = kResultOutOfMemory;
      break;
    }
    std::memcpy(buffer + written, scratch, static_cast<std::size_t>(bytes));
    written += static_cast<uint32_t>(bytes);
  }
  size = written;
  return code;
}

ResultCode DecodeUtf8(const char* first, const char* last, types::wstring_t& target) {
  return DecodeInto(first, last, target, [](const char* f, const char* l, auto sink) {
    return ForEachUtf8CodePoint(f, l, sink);
  });
}

ResultCode EncodeUtf8(const char16_t* first, const char16_t* last, types::string_t& target) {
  std::size_t bytes = 0;
  char scratch[detail::kMaxMultiByteLength];
  for (const char16_t* p = first; p != last;) {
    bytes += static_cast<std::size_t>(detail::Utf8CodePointBytes(scratch, NextCodePoint(p, last)));
  }
  const ResultCode code = Allocate([&] { target.resize(bytes); });
  if (Failed(code)) return code;
  char* out = target.data();
  for (const char16_t* p = first; p != last;) {
    out += detail::Utf8CodePointBytes(out, NextCodePoint(p, last));
  }
  return kResultNoError;
}

ResultCode DecodeUtf16(const char16_t* first, const char16_t* last, types::wstring_t& target) {
  std::size_t units = 0;
  for (const char16_t* p = first; p != last;) units += Utf16Length(NextCodePoint(p, last));
  const ResultCode code = Allocate([&] { target.resize(units); });
  if (Failed(code)) return code;
  char16_t* out = target.data();
  for (const char16_t* p = first; p != last;) PutUtf16(out, NextCodePoint(p, last));
  return kResultNoError;
}

namespace {

template <class Target, class Source, class Convert>
Target Cast(const Source* first, const Source* last, Convert convert) {
  Target result;
  if (Failed(convert(first, last, result))) ThrowBadCast();
  return result;
}

}  // namespace

types::wstring_t ToWideString(const char* text) {
  if (!text) return {};
  return ToWideString(text, text + std::strlen(text));
}

types::wstring_t ToWideString(const char* first, const char* last) {
  return Cast<types::wstring_t>(first, last, [](const char* f, const char* l, auto& target) {
    return DecodeMultiByte(f, l, target);
  });
}

types::wstring_t ToWideString(const types::string_t& text) {
  return ToWideString(text.begin(), text.end());
}

types::wstring_t ToWideString(std::string_view text) {
  return ToWideString(text.data(), text.data() + text.size());
}

types::wstring_t ToWideString(const char16_t* text) {
  if (!text) return {};
  return ToWideString(text, text + char_traits<char16_t>::length(text));
}

types::wstring_t ToWideString(const char16_t* first, const char16_t* last) {
  return Cast<types::wstring_t>(first, last, DecodeUtf16);
}

types::wstring_t ToWideString(const types::wstring_t& text) {
  return ToWideString(text.begin(), text.end());
}

types::string_t ToNarrowString(const types::wstring_t& text) {
  return Cast<types::string_t>(text.begin(), text.end(), EncodeMultiByte);
}

types::string_t ToUtf8String(const types::wstring_t& text) {
  return Cast<types::string_t>(text.begin(), text.end(), EncodeUtf8);
}

}  // namespace oru
