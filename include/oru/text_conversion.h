// text_conversion.h - conversion between UTF-16 and narrow text: the multibyte code page of the
// C runtime, UTF-8 and UTF-16 itself.
//
// Each converter makes two passes: a counting pass that validates the whole input and sizes the
// output, then a converting pass that cannot fail. They return 0, kResultInvalidArgument
// (0x80000046) when the input does not convert, or kResultOutOfMemory (0x80000041) when the
// output cannot be allocated. A target's previous content is replaced. The multibyte code page
// is strict UTF-8 (oru/crt_multibyte.h); the explicitly UTF-8 converters are lenient: they decode
// continuation bytes without checking them, accept overlong forms and encode lone surrogates.
// UTF-16 input is read by code points: a high surrogate followed by a low one is one code point,
// every other unit (a lone surrogate too) one of its own value.
//
// The cast helpers build a new string bound to no allocator (the process heap) and throw
// oru::bad_cast ("bad cast") on any failure code.
// Stateless; any thread may call them.

#pragma once

#include <cstdint>
#include <string_view>

#include "oru/allocator.h"
#include "oru/result_code.h"
#include "oru/types/basic_string.h"

namespace oru {

// An owned, 0-terminated buffer of UTF-16 units for callers that want no string. The buffer
// comes from and goes back to its allocator (the process heap when it has none).
// Thread safety: one thread at a time, like any value.
class WideTextBuffer {
 public:
  WideTextBuffer() noexcept = default;
  explicit WideTextBuffer(const Allocator<char16_t>& allocator) noexcept : allocator_(allocator) {}
  WideTextBuffer(const WideTextBuffer&) = delete;
  WideTextBuffer& operator=(const WideTextBuffer&) = delete;
  ~WideTextBuffer() { allocator_.deallocate(data_); }

  // Replaces the content with length 0 units followed by the terminator and returns them for
  // the caller to fill. Throws oru::bad_alloc; the old content then stays.
  char16_t* Reset(uint32_t length);

  // The units (null before the first Reset), followed by a 0 unit.
  const char16_t* data() const noexcept { return data_; }
  uint32_t length() const noexcept { return length_; }
  const Allocator<char16_t>& get_allocator() const noexcept { return allocator_; }

 private:
  Allocator<char16_t> allocator_;
  char16_t* data_ = nullptr;
  uint32_t length_ = 0;
};

// Multibyte code page of the C runtime -> UTF-16. A 0 byte is kept as a 0 unit.
[[nodiscard]] ResultCode DecodeMultiByte(const char* first, const char* last,
                                         types::wstring_t& target);
[[nodiscard]] ResultCode DecodeMultiByte(const char* first, const char* last,
                                         WideTextBuffer& target);
// The number of multibyte bytes of UTF-16 text; on invalid input the count so far is stored.
[[nodiscard]] ResultCode CountMultiByteLength(const char16_t* first, const char16_t* last,
                                              uint32_t& count);
// UTF-16 -> multibyte code page. The code point 0 gives one 0 byte.
[[nodiscard]] ResultCode EncodeMultiByte(const char16_t* first, const char16_t* last,
                                         types::string_t& target);
// UTF-16 -> multibyte into a caller's buffer of size bytes; no terminator is written. size
// becomes the number of bytes written, also when the text does not fit (kResultOutOfMemory) or
// does not convert.
[[nodiscard]] ResultCode EncodeMultiByteToBuffer(const char16_t* text, uint32_t length,
                                                 char* buffer, uint32_t& size);
// UTF-8 (lenient) -> UTF-16.
[[nodiscard]] ResultCode DecodeUtf8(const char* first, const char* last, types::wstring_t& target);
// UTF-16 -> UTF-8; a lone surrogate is encoded as the three bytes of its value.
[[nodiscard]] ResultCode EncodeUtf8(const char16_t* first, const char16_t* last,
                                    types::string_t& target);
// UTF-16 -> UTF-16: the units copied as they are.
[[nodiscard]] ResultCode DecodeUtf16(const char16_t* first, const char16_t* last,
                                     types::wstring_t& target);

// Multibyte code page -> a new wide string; a null text counts as empty.
types::wstring_t ToWideString(const char* text);
types::wstring_t ToWideString(const char* first, const char* last);
types::wstring_t ToWideString(const types::string_t& text);
types::wstring_t ToWideString(std::string_view text);
// UTF-16 -> a new wide string (only the allocation can fail); a null text counts as empty.
types::wstring_t ToWideString(const char16_t* text);
types::wstring_t ToWideString(const char16_t* first, const char16_t* last);
types::wstring_t ToWideString(const types::wstring_t& text);
// UTF-16 -> a new narrow string in the multibyte code page.
types::string_t ToNarrowString(const types::wstring_t& text);
// UTF-16 -> a new UTF-8 string.
types::string_t ToUtf8String(const types::wstring_t& text);

}  // namespace oru
