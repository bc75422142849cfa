// string_formatter.cpp - StringFormatter for narrow and wide targets.
//
// Every write first counts the characters that it will append, grows the target once and then
// fills the new room, so that a failing allocation appends nothing.

#include "oru/string_formatter.h"

#include <cstddef>
#include <cstring>
#include <type_traits>
#include <utility>

#include "oru/crt_multibyte.h"
#include "oru/utf16.h"

namespace oru {

namespace {

// Hands the characters of a source text, converted for a target of C, to put, until the first
// character that does not convert.
template <class C, class S, class Put>
void ForEachTargetCharacter(const S* text, uint32_t length, Put put) {
  if constexpr (std::is_same_v<C, S>) {
    for (uint32_t i = 0; i < length; ++i) put(text[i]);
  } else if constexpr (std::is_same_v<S, char>) {
    const char* p = text;
    const char* end = text + length;
    while (p != end) {
      char32_t cp = 0;
      int bytes = 1;
      // An embedded 0 byte counts as a character of its own without asking the decoder, so the
      // text after it is still converted.
      if (*p != 0) {
        bytes = detail::MultiByteToCodePoint(&cp, p, static_cast<std::size_t>(end - p));
        if (bytes <= 0) return;
      }
      // A code point above 0xFFFF calls put twice, once per surrogate, so callers count units and
      // not characters.
      detail::PutUtf16(cp, put);
      p += bytes;
    }
  } else {
    const char16_t* p = text;
    const char16_t* end = text + length;
    char scratch[detail::kMaxMultiByteLength];
    while (p != end) {
      const char32_t cp = detail::NextCodePoint(p, end);
      int bytes = 1;
      scratch[0] = 0;
      if (cp != 0) {
        bytes = detail::CodePointToMultiByte(scratch, cp);
        if (bytes <= 0) return;
      }
      for (int i = 0; i < bytes; ++i) put(scratch[i]);
    }
  }
}

// Counted wider than 32 bits: a wide unit may give three narrow bytes.
template <class C, class S>
std::size_t TargetLength(const S* text, uint32_t length) {
  if constexpr (std::is_same_v<C, S>) return length;
  std::size_t count = 0;
  ForEachTargetCharacter<C>(text, length, [&](C) { ++count; });
  return count;
}

// The fill as one target character, or false when it is none.
template <class C>
bool FillCharacter(uint32_t fill, C& out) {
  // The narrow fill must be one byte, since padding counts target characters; a code point with a
  // longer form is refused.
  if constexpr (sizeof(C) == 1) {
    char scratch[detail::kMaxMultiByteLength];
    if (fill == 0) {
      out = 0;
      return true;
    }
    if (fill > 0x10FFFF || detail::CodePointToMultiByte(scratch, fill) != 1) return false;
    out = scratch[0];
    return true;
  } else {
    if (fill > 0xFFFF) return false;
    out = static_cast<C>(fill);
    return true;
  }
}

}  // namespace

template <class C>
template <class S>
uint32_t StringFormatter<C>::WriteConverted(const S* text, uint32_t length) {
  const std::size_t count = TargetLength<C>(text, length);
  // The old size marks where the new room begins. data() is read only after resize(), which may
  // move the characters.
  const uint32_t old_size = target_->size();
  target_->resize(std::size_t{old_size} + count);
  C* out = target_->data() + old_size;
  ForEachTargetCharacter<C>(text, length, [&](C c) { *out++ = c; });
  return static_cast<uint32_t>(count);  // fits: the target holds it
}

template <class C>
template <class S>
uint32_t StringFormatter<C>::WritePadded(const S* prefix, uint32_t prefix_length, const S* text,
                                         uint32_t length) {
  // The sum is taken in 64 bits so that two large lengths cannot wrap; a width no larger than it
  // gives no padding.
  const uint64_t used = uint64_t{length} + prefix_length;
  uint32_t pad = spec_.width > used ? static_cast<uint32_t>(spec_.width - used) : 0;
  C fill{};
  // A fill that is no single target character costs only the padding; the text is still written.
  if (pad != 0 && !FillCharacter(spec_.fill, fill)) pad = 0;
  const std::size_t prefix_count = prefix_length ? TargetLength<C>(prefix, prefix_length) : 0;
  const std::size_t text_count = TargetLength<C>(text, length);
  const std::size_t count = pad + prefix_count + text_count;
  const uint32_t old_size = target_->size();
  target_->resize(std::size_t{old_size} + count);
  C* out = target_->data() + old_size;
  auto put = [&](C c) { *out++ = c; };
  auto put_pad = [&] {
    for (uint32_t i = 0; i < pad; ++i) *out++ = fill;
  };
  // With width 8, fill '*', prefix "0x" and text "1ff", pad is 3: a positive alignment gives
  // "***0x1ff", zero gives "0x***1ff" and a negative one "0x1ff***".
  if (spec_.alignment > 0) put_pad();
  if (prefix_length) ForEachTargetCharacter<C>(prefix, prefix_length, put);
  if (spec_.alignment == 0) put_pad();
  ForEachTargetCharacter<C>(text, length, put);
  if (spec_.alignment < 0) put_pad();
  return static_cast<uint32_t>(count);  // fits: the target holds it
}

template <class C>
uint32_t StringFormatter<C>::WriteCString(const char* text) {
  // Null is written as an empty text, which still gets its padding.
  if (!text) return WritePadded<char>(nullptr, 0, "", 0);
  // A negative precision means no limit. Otherwise strnlen reads at most that many bytes, so the
  // text needs no terminator within them.
  const std::size_t length = spec_.precision < 0
                                 ? std::strlen(text)
                                 : strnlen(text, static_cast<std::size_t>(spec_.precision));
  return WritePadded<char>(nullptr, 0, text, static_cast<uint32_t>(length));
}

template <class C>
uint32_t StringFormatter<C>::WriteNarrowText(const char* text, uint32_t length) {
  return WriteConverted(text, length);
}

template <class C>
uint32_t StringFormatter<C>::WriteWideText(const char16_t* text, uint32_t length) {
  return WriteConverted(text, length);
}

template <class C>
uint32_t StringFormatter<C>::WriteText(const char* prefix, uint32_t prefix_length, const char* text,
                                       uint32_t length) {
  return WritePadded(prefix, prefix_length, text, length);
}

template <class C>
uint32_t StringFormatter<C>::WriteText(const char16_t* prefix, uint32_t prefix_length,
                                       const char16_t* text, uint32_t length) {
  return WritePadded(prefix, prefix_length, text, length);
}

// The digits are produced from the last to the first, into the end of the buffer; 32 places
// suffice because the base is at least 2 after the clamp.
template <class C>
uint32_t StringFormatter<C>::WriteUnsigned(uint32_t value, uint32_t base) {
  static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  if (base > 36) base = 36;
  if (base < 2) base = 2;
  char digits[32];
  char* first = digits + sizeof digits;
  // The test comes after the body so that 0 yields the single digit "0".
  do {
    *--first = kDigits[value % base];
    value /= base;
  } while (value != 0);
  const char* prefix = nullptr;
  uint32_t prefix_length = 0;
  // The clamped base decides the prefix, whatever the value: 0 in base 16 gives "0x0".
  if (spec_.showbase && base == 16) {
    prefix = "0x";
    prefix_length = 2;
  } else if (spec_.showbase && base == 8) {
    prefix = "0";
    prefix_length = 1;
  }
  return WritePadded(prefix, prefix_length, first,
                     static_cast<uint32_t>(digits + sizeof digits - first));
}

// Width 10 covers the prefix and up to eight digits, with zeros between them: 0x1f becomes
// "0x0000001f". The caller's spec_ is swapped out because WriteUnsigned reads its format from
// there.
template <class C>
uint32_t StringFormatter<C>::WriteHex32(uint32_t value) {
  const FormatSpec saved = std::exchange(
      spec_, FormatSpec{.width = 10, .base = 16, .alignment = 0, .fill = '0', .showbase = true});
  try {
    const uint32_t written = WriteUnsigned(value, 16);
    spec_ = saved;
    return written;
  } catch (...) {
    // Growing the target may throw; the caller's format must survive that too.
    spec_ = saved;
    throw;
  }
}

// The member templates are defined in this source file, so other translation units can link only
// to the instantiations named here; a further target type needs its own line.
template class StringFormatter<char>;
template class StringFormatter<char16_t>;

}  // namespace oru
