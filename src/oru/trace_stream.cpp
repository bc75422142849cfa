// trace_stream.cpp - the writers of the trace stream and the growth of its record buffer.

#include "oru/trace_stream.h"

#include <algorithm>
#include <cstring>

#include "oru/crt_multibyte.h"
#include "oru/program_result_codes.h"
#include "oru/result.h"
#include "oru/utf16.h"

namespace oru {

namespace {

constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
constexpr std::string_view kNull = "(null)";

// Room for the digits of a 64-bit value in base 2.
struct Digits {
  // The digits sit at the end of the array, so view() begins `length` places before it. The view
  // points into this object and must not outlive it; a temporary lasts until the end of the full
  // expression, which covers the calls below.
  char text[64];
  uint32_t length = 0;
  std::string_view view() const { return {text + sizeof(text) - length, length}; }
};

Digits ToDigits(uint64_t value, uint32_t base) noexcept {
  Digits digits;
  char* at = digits.text + sizeof(digits.text);
  // Runs at least once, so that 0 gives "0"; 255 in base 16 stores "f" twice and sets length to 2.
  do {
    *--at = kDigits[value % base];
    value /= base;
    ++digits.length;
  } while (value != 0);
  return digits;
}

std::string_view BasePrefix(uint32_t base) noexcept {
  if (base == 16) return "0x";
  if (base == 8) return "0";
  return {};
}

// Cuts an oversized length to the maximum; a plain cast would wrap and turn 2^32 + 5 into 5.
uint32_t Length32(std::size_t length) noexcept {
  return length > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(length);
}

// The multibyte form of one code point, "?" when it has none; false when even "?" has none.
bool TraceMultiByte(char32_t code_point, char (&bytes)[detail::kMaxMultiByteLength],
                    uint32_t& length) noexcept {
  int n = detail::CodePointToMultiByte(bytes, code_point);
  if (n < 0) n = detail::CodePointToMultiByte(bytes, U'?');
  if (n < 0) return false;
  length = static_cast<uint32_t>(n);
  return true;
}

// The bytes that EncodeTraceMultiByte writes for the text; a surrogate pair is one character.
uint32_t CountTraceMultiByteLength(const char16_t* text, uint32_t length) noexcept {
  // Stops at the same character as EncodeTraceMultiByte, since both use TraceMultiByte; the room
  // reserved from this count is then filled exactly.
  uint32_t total = 0;
  for (const char16_t *at = text, *end = text + length; at != end;) {
    char bytes[detail::kMaxMultiByteLength];
    uint32_t n = 0;
    if (!TraceMultiByte(detail::NextCodePoint(at, end), bytes, n)) break;
    total += n;
  }
  return total;
}

void EncodeTraceMultiByte(const char16_t* text, uint32_t length, char* out,
                          uint32_t room) noexcept {
  for (const char16_t *at = text, *end = text + length; at != end;) {
    char bytes[detail::kMaxMultiByteLength];
    uint32_t n = 0;
    if (!TraceMultiByte(detail::NextCodePoint(at, end), bytes, n) || n > room) break;
    std::memcpy(out, bytes, n);
    out += n;
    room -= n;
  }
}

// The format of the framework's ids: eight hexadecimal digits, zero-filled, no base prefix.
constexpr FormatSpec kIdFormat{8, 16, -1, 1, u'0', false};

}  // namespace

// The record's buffer is taken to have room for kInitialCapacity bytes. Without a buffer the
// capacity is 0, and Reserve refuses the writes.
TraceStream::TraceStream(const TraceRecord& record) noexcept
    : tracer_(record.tracer()),
      buffer_(record.buffer()),
      capacity_(record.buffer() ? kInitialCapacity : 0) {}

void TraceStream::Commit() noexcept {
  if (tracer_ && buffer_) (void)tracer_->CommitRecord(buffer_, used_);
}

// Claims n bytes at the end of the record, or returns null and claims none. The pointer is good
// only until the next Reserve, which may replace buffer_. The subtraction in the first test keeps
// used_ + n from wrapping.
char* TraceStream::Reserve(uint32_t n) noexcept {
  if (!buffer_ || n > UINT32_MAX - used_) return nullptr;
  if (used_ + n > capacity_) {
    // Growth at least doubles: with capacity 100 and 90 used, 30 more bytes ask for 200, and 150
    // more ask for 240. The 64-bit arithmetic keeps the doubling from wrapping before the cap.
    const uint64_t doubled = uint64_t{capacity_} * 2;
    const uint32_t grown = static_cast<uint32_t>(
        std::min<uint64_t>(std::max<uint64_t>(doubled, used_ + n), UINT32_MAX));
    if (tracer_ && tracer_->BeginRecord(kTraceEnlarge, &buffer_, grown) == 0 && buffer_) {
      capacity_ = grown;
    } else {
      // The record loses what was written so far; a later write asks again.
      capacity_ = 0;
      used_ = 0;
    }
    if (!buffer_ || used_ + n > capacity_) return nullptr;
  }
  char* at = buffer_ + used_;
  used_ += n;
  return at;
}

// Without room the whole piece is dropped, not cut short, and the caller is not told.
void TraceStream::Put(std::string_view bytes) noexcept {
  const uint32_t n = Length32(bytes.size());
  if (n == 0) return;
  if (char* at = Reserve(n)) std::memcpy(at, bytes.data(), n);
}

uint32_t TraceStream::Base() const noexcept {
  const auto base = flags_ & std::ios_base::basefield;
  if (base == std::ios_base::hex) return 16;
  if (base == std::ios_base::oct) return 8;
  return 10;
}

// As in a standard stream, width_ serves one write and is then cleared, while flags_ and fill_
// stay. With width 6, fill '0', prefix "-" and body "42", internal gives "-00042", left gives
// "-42000" and any other setting "000-42".
void TraceStream::WritePadded(std::string_view prefix, std::string_view body) noexcept {
  const uint64_t length = uint64_t{prefix.size()} + body.size();
  const uint32_t pad = width_ > length ? static_cast<uint32_t>(width_ - length) : 0;
  const auto adjust = flags_ & std::ios_base::adjustfield;
  auto put_pad = [&] {
    if (pad == 0) return;
    if (char* at = Reserve(pad)) std::memset(at, fill_, pad);
  };
  if (adjust == std::ios_base::left) {
    Put(prefix);
    Put(body);
    put_pad();
  } else if (adjust == std::ios_base::internal) {
    Put(prefix);
    put_pad();
    Put(body);
  } else {
    put_pad();
    Put(prefix);
    Put(body);
  }
  width_ = 0;
}

TraceStream& TraceStream::WriteCString(const char* text) noexcept {
  WritePadded({}, text ? std::string_view(text) : kNull);
  return *this;
}

TraceStream& TraceStream::WriteText(const char* text, uint32_t length) noexcept {
  WritePadded({}, text ? std::string_view(text, length) : kNull);
  return *this;
}

TraceStream& TraceStream::WriteText(std::string_view text) noexcept {
  WritePadded({}, text);
  return *this;
}

TraceStream& TraceStream::WriteWideCString(const char16_t* text) noexcept {
  if (!text) return WriteCString(nullptr);
  return WriteWideText(text, Length32(char_traits<char16_t>::length(text)));
}

TraceStream& TraceStream::WriteString(const types::basic_string_t<char16_t>& text) noexcept {
  return WriteWideText(text.data(), text.size());
}

// The width is measured in UTF-16 units, while the room is reserved in converted bytes. Internal
// adjustment pads in front, as there is no prefix to split off. Null counts as empty here, whereas
// WriteWideCString shows "(null)".
TraceStream& TraceStream::WriteWideText(const char16_t* text, uint32_t length) noexcept {
  if (!text) length = 0;
  const uint32_t pad = width_ > length ? width_ - length : 0;
  const bool left = (flags_ & std::ios_base::adjustfield) == std::ios_base::left;
  auto put_pad = [&] {
    if (pad == 0) return;
    if (char* at = Reserve(pad)) std::memset(at, fill_, pad);
  };
  if (!left) put_pad();
  const uint32_t bytes = CountTraceMultiByteLength(text, length);
  if (char* at = Reserve(bytes)) EncodeTraceMultiByte(text, length, at, bytes);
  if (left) put_pad();
  width_ = 0;
  return *this;
}

TraceStream& TraceStream::WriteInt(int32_t value) noexcept {
  const uint32_t base = Base();
  // A sign appears only in base 10; in the other bases a negative value shows its bits, so -1 in
  // hexadecimal has the digits "ffffffff".
  if (base == 10 && value < 0) {
    // Subtracting as unsigned also handles the smallest int32_t, whose magnitude 2147483648 does
    // not fit the signed type.
    const uint32_t magnitude = 0u - static_cast<uint32_t>(value);
    WritePadded("-", ToDigits(magnitude, 10).view());
    return *this;
  }
  return WriteUInt(static_cast<uint32_t>(value));
}

TraceStream& TraceStream::WriteUInt(uint32_t value) noexcept {
  const uint32_t base = Base();
  const bool show_base = (flags_ & std::ios_base::showbase) != 0;
  WritePadded(show_base ? BasePrefix(base) : std::string_view(), ToDigits(value, base).view());
  return *this;
}

// Hexadecimal with "0x" whatever the base flags say; null gives "0x0" before padding.
TraceStream& TraceStream::WritePointer(const void* value) noexcept {
  WritePadded("0x", ToDigits(reinterpret_cast<uintptr_t>(value), 16).view());
  return *this;
}

// Manipulators are compared by address, not called; one that is not listed here changes nothing.
TraceStream& TraceStream::ApplyManipulator(Manipulator manipulator) noexcept {
  using std::ios_base;
  auto set = [&](ios_base::fmtflags bits, ios_base::fmtflags field) {
    // Clearing the whole field first leaves only the new setting in it; Base() compares the field
    // for equality and would take dec and hex together for decimal.
    flags_ = (flags_ & ~field) | bits;
  };
  if (manipulator == &std::dec) {
    set(ios_base::dec, ios_base::basefield);
  } else if (manipulator == &std::hex) {
    set(ios_base::hex, ios_base::basefield);
  } else if (manipulator == &std::oct) {
    set(ios_base::oct, ios_base::basefield);
  } else if (manipulator == &std::showbase) {
    flags_ |= ios_base::showbase;
  } else if (manipulator == &std::left) {
    set(ios_base::left, ios_base::adjustfield);
  } else if (manipulator == &std::right) {
    set(ios_base::right, ios_base::adjustfield);
  } else if (manipulator == &std::internal) {
    set(ios_base::internal, ios_base::adjustfield);
  } else if (manipulator == &std::fixed) {
    set(ios_base::fixed, ios_base::floatfield);
  } else if (manipulator == &std::scientific) {
    set(ios_base::scientific, ios_base::floatfield);
  }
  return *this;
}

// The digits follow kIdFormat, not the stream's flags or width: 0x1f gives "0x0000001f".
TraceStream& TraceStream::WriteHex32(uint32_t value) noexcept {
  Put("0x");
  return WriteUnsignedFormatted(value, kIdFormat);
}

TraceStream& TraceStream::WriteTaggedHex32(std::string_view opening, uint32_t value) noexcept {
  Put(opening);
  WriteHex32(value);
  Put("}");
  return *this;
}

TraceStream& TraceStream::WriteServiceKey(uint32_t key) noexcept {
  return WriteTaggedHex32("{servicekey:", key);
}

TraceStream& TraceStream::WriteClassId(uint32_t clsid) noexcept {
  return WriteTaggedHex32("{clsid:", clsid);
}

TraceStream& TraceStream::WriteInterfaceId(uint32_t iid) noexcept {
  return WriteTaggedHex32("{iid:", iid);
}

TraceStream& TraceStream::WriteSerId(uint32_t serid) noexcept {
  return WriteTaggedHex32("{serid:", serid);
}

// A name "log" with key 7 gives "{service 'log', {servicekey:0x00000007}}"; key 0 leaves the
// second part out, and a null name leaves the quotes empty.
TraceStream& TraceStream::WriteServiceId(const ServiceId& id) noexcept {
  // A pending width would otherwise pad the name inside the quotes.
  width_ = 0;
  Put("{service '");
  if (id.name) WriteString(*id.name);
  Put("'");
  if (id.key != 0) {
    Put(", ");
    WriteServiceKey(id.key);
  }
  Put("}");
  return *this;
}

TraceStream& TraceStream::WriteResultCode(ResultCode code) noexcept {
  width_ = 0;
  Put(Failed(code) ? "failed" : "succeeded");
  Put(", ");
  if (const char* program_text = tarvik::helpers::GetProgramResultCodeMessage(code)) {
    Put(program_text);
  } else {
    WriteWideCString(GetResultCodeMessageText(code));
  }
  Put(" (");
  WriteHex32(static_cast<uint32_t>(code));
  Put(")");
  return *this;
}

TraceStream& TraceStream::WriteResultMessage(ResultCode code) noexcept {
  width_ = 0;
  WriteWideCString(GetResultCodeMessageText(code));
  Put(" (");
  // Unlike WriteResultCode, this goes through the stream's own state: the hexadecimal base and the
  // '0' fill stay in force after the return, while WriteUInt clears the width.
  ApplyManipulator(&std::hex);
  width_ = 8;
  fill_ = '0';
  WriteUInt(static_cast<uint32_t>(code));
  Put(")");
  return *this;
}

TraceStream& TraceStream::WriteUnsignedFormatted(uint32_t value,
                                                 const FormatSpec& format) noexcept {
  // Base 0 would divide by zero in ToDigits, base 1 would never bring the value down to 0, and 36
  // is the last base that kDigits covers.
  const uint32_t base = std::clamp<uint32_t>(format.base, 2, 36);
  const std::string_view prefix = format.showbase ? BasePrefix(base) : std::string_view();
  return WriteFormatted(prefix, ToDigits(value, base).view(), format);
}

// The layout comes from `format` alone; flags_, fill_ and width_ have no say in it, though a
// pending width is cleared here too.
TraceStream& TraceStream::WriteFormatted(std::string_view prefix, std::string_view body,
                                         const FormatSpec& format) noexcept {
  const uint64_t length = uint64_t{prefix.size()} + body.size();
  uint32_t pad = format.width > length ? static_cast<uint32_t>(format.width - length) : 0;
  char fill = ' ';
  char bytes[detail::kMaxMultiByteLength];
  if (detail::CodePointToMultiByte(bytes, format.fill) == 1) {
    fill = bytes[0];
  } else {
    pad = 0;  // a fill without a one-byte form pads nothing
  }
  if (format.alignment > 0) {
    WriteRepeated(fill, pad);
    Put(prefix);
    Put(body);
  } else if (format.alignment == 0) {
    Put(prefix);
    WriteRepeated(fill, pad);
    Put(body);
  } else {
    Put(prefix);
    Put(body);
    WriteRepeated(fill, pad);
  }
  width_ = 0;
  return *this;
}

TraceStream& TraceStream::WriteRepeated(char c, uint32_t count) noexcept {
  for (uint32_t i = 0; i < count; ++i) {
    // Each byte asks Reserve anew, so no pointer is kept across a growth that may move the buffer.
    if (char* at = Reserve(1)) *at = c;
  }
  width_ = 0;
  return *this;
}

}  // namespace oru
