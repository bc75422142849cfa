// trace_stream.h - oru::TraceStream, the small formatting stream that fills a begun record.
//
// A stream is built over a TraceRecord that has a buffer (test the record first) and writes
// texts, numbers, pointers and the framework's ids into it with a field width, a fill character
// and the base, show-base and adjustment flags of the standard stream formatting. The buffer
// starts at 512 bytes; when a write does not fit, the stream asks the tracer to enlarge it
// (BeginRecord with the level 1000) to the larger of twice its capacity and what is needed. If
// that fails, the text written so far is dropped and a later write asks again, so a committed
// record may be shorter than what was written. Commit hands the used bytes to the tracer.
// Writers never throw: a piece that finds no room is left out. Each writer resets the field
// width to 0 after it has written.
// Wide text is written character by character in the multibyte form of the current code page; a
// character that has none is written as "?".
// Thread safety: a stream belongs to the thread that writes its record; it takes no lock.
// Ownership: the stream does not count the tracer; the record it was built over holds it.

#pragma once

#include <cstdint>
#include <ios>
#include <string_view>

#include "oru/iservice_locator.h"
#include "oru/itracer.h"
#include "oru/result_code.h"
#include "oru/string_formatter.h"
#include "oru/trace_record.h"
#include "oru/types/basic_string.h"

namespace oru {

// A service as trace records name it: its wide name (may be null) and its service key.
struct ServiceId {
  const types::basic_string_t<char16_t>* name;
  service_key_t key;
};

class TraceStream {
 public:
  using Manipulator = std::ios_base& (*)(std::ios_base&);

  static constexpr uint32_t kInitialCapacity = TraceRecord::kInitialSize;

  explicit TraceStream(const TraceRecord& record) noexcept;
  TraceStream(const TraceStream&) = delete;
  TraceStream& operator=(const TraceStream&) = delete;

  // Hands the record to the tracer; without a tracer or a buffer nothing happens.
  void Commit() noexcept;
  // Where n more bytes may be written, or null when the record cannot take them.
  [[nodiscard]] char* Reserve(uint32_t n) noexcept;

  // Narrow text; a null text writes "(null)".
  TraceStream& WriteCString(const char* text) noexcept;
  TraceStream& WriteText(const char* text, uint32_t length) noexcept;
  TraceStream& WriteText(std::string_view text) noexcept;
  // Wide (UTF-16) text; a null text writes the narrow "(null)".
  TraceStream& WriteWideCString(const char16_t* text) noexcept;
  TraceStream& WriteString(const types::basic_string_t<char16_t>& text) noexcept;
  TraceStream& WriteWideText(const char16_t* text, uint32_t length) noexcept;

  TraceStream& WriteInt(int32_t value) noexcept;
  TraceStream& WriteUInt(uint32_t value) noexcept;
  TraceStream& WritePointer(const void* value) noexcept;
  // std::dec, hex, oct, showbase, left, right, internal, fixed, scientific; others do nothing.
  TraceStream& ApplyManipulator(Manipulator manipulator) noexcept;

  // "0x" and exactly eight lower-case hexadecimal digits.
  TraceStream& WriteHex32(uint32_t value) noexcept;
  TraceStream& WriteServiceKey(uint32_t key) noexcept;   // {servicekey:0x...}
  TraceStream& WriteClassId(uint32_t clsid) noexcept;    // {clsid:0x...}
  TraceStream& WriteInterfaceId(uint32_t iid) noexcept;  // {iid:0x...}
  TraceStream& WriteSerId(uint32_t serid) noexcept;      // {serid:0x...}
  // {service 'name'} or {service 'name', {servicekey:0x...}} when the key is not 0.
  TraceStream& WriteServiceId(const ServiceId& id) noexcept;

  // "failed" or "succeeded", ", ", the program's text of the code, " (", "0x" and eight digits,
  // ")".
  TraceStream& WriteResultCode(ResultCode code) noexcept;
  // The framework's text of the code, " (", the code in eight hexadecimal digits without "0x",
  // ")". Leaves the stream in hexadecimal with the fill '0'.
  TraceStream& WriteResultMessage(ResultCode code) noexcept;

  // A number by an explicit format (base 2 to 36; larger bases count as 36).
  TraceStream& WriteUnsignedFormatted(uint32_t value, const FormatSpec& format) noexcept;
  // Prefix and body padded by the format's width, alignment and fill.
  TraceStream& WriteFormatted(std::string_view prefix, std::string_view body,
                              const FormatSpec& format) noexcept;
  // One character count times, reserved byte by byte.
  TraceStream& WriteRepeated(char c, uint32_t count) noexcept;

  // Formatting state, as on a standard stream.
  TraceStream& width(uint32_t width) noexcept {
    width_ = width;
    return *this;
  }
  TraceStream& fill(char fill) noexcept {
    fill_ = fill;
    return *this;
  }
  uint32_t width() const noexcept { return width_; }
  int32_t precision() const noexcept { return precision_; }
  char fill() const noexcept { return fill_; }
  std::ios_base::fmtflags flags() const noexcept { return flags_; }
  uint32_t used() const noexcept { return used_; }
  uint32_t capacity() const noexcept { return capacity_; }

 private:
  uint32_t Base() const noexcept;
  // The opening text, WriteHex32 of the value, "}".
  TraceStream& WriteTaggedHex32(std::string_view opening, uint32_t value) noexcept;
  // Writes prefix and body padded to the field width by the adjustment flags.
  void WritePadded(std::string_view prefix, std::string_view body) noexcept;
  // Copies bytes as one piece; a piece that finds no room is left out.
  void Put(std::string_view bytes) noexcept;

  ITracer* tracer_;
  char* buffer_;
  uint32_t capacity_;
  uint32_t used_ = 0;
  std::ios_base::fmtflags flags_ = std::ios_base::dec | std::ios_base::skipws;
  int32_t precision_ = 6;
  uint32_t width_ = 0;
  char fill_ = ' ';
};

// Stream-style writing: texts, numbers, pointers and manipulators.
inline TraceStream& operator<<(TraceStream& s, const char* text) noexcept {
  return s.WriteCString(text);
}
inline TraceStream& operator<<(TraceStream& s, std::string_view text) noexcept {
  return s.WriteText(text);
}
inline TraceStream& operator<<(TraceStream& s, const char16_t* text) noexcept {
  return s.WriteWideCString(text);
}
inline TraceStream& operator<<(TraceStream& s,
                               const types::basic_string_t<char16_t>& text) noexcept {
  return s.WriteString(text);
}
inline TraceStream& operator<<(TraceStream& s, const types::basic_string_t<char>& text) noexcept {
  return s.WriteText(text.data(), text.size());
}
inline TraceStream& operator<<(TraceStream& s, int32_t value) noexcept {
  return s.WriteInt(value);
}
inline TraceStream& operator<<(TraceStream& s, uint32_t value) noexcept {
  return s.WriteUInt(value);
}
inline TraceStream& operator<<(TraceStream& s, const void* value) noexcept {
  return s.WritePointer(value);
}
inline TraceStream& operator<<(TraceStream& s, TraceStream::Manipulator manipulator) noexcept {
  return s.ApplyManipulator(manipulator);
}
inline TraceStream& operator<<(TraceStream& s, const ServiceId& id) noexcept {
  return s.WriteServiceId(id);
}

// Tags that pick a writer for a value in stream-style writing: s << trace::InterfaceId{iid}.
namespace trace {
template <auto Write, class Value>
struct Tagged {
  Value value;
};
using Hex32 = Tagged<&TraceStream::WriteHex32, uint32_t>;
using ServiceKey = Tagged<&TraceStream::WriteServiceKey, uint32_t>;
using ClassId = Tagged<&TraceStream::WriteClassId, uint32_t>;
using InterfaceId = Tagged<&TraceStream::WriteInterfaceId, uint32_t>;
using SerId = Tagged<&TraceStream::WriteSerId, uint32_t>;
using Result = Tagged<&TraceStream::WriteResultCode, ResultCode>;  // the result text of a code
using ResultMessage = Tagged<&TraceStream::WriteResultMessage, ResultCode>;  // its message
}  // namespace trace

template <auto Write, class Value>
TraceStream& operator<<(TraceStream& s, trace::Tagged<Write, Value> tagged) noexcept {
  return (s.*Write)(tagged.value);
}

// Writes one record: begins it at the level, and only when the tracer takes it, writes the parts
// in order and commits. Any part that TraceStream's operator<< takes may be given.
template <class... Parts>
void Trace(ITracer* tracer, uint32_t level, const Parts&... parts) noexcept {
  TraceRecord record(tracer, level);
  if (!record) return;
  TraceStream stream(record);
  (stream << ... << parts);
  stream.Commit();
}
template <class... Parts>
void Trace(const objptr_t<ITracer>& tracer, uint32_t level, const Parts&... parts) noexcept {
  Trace(tracer.get(), level, parts...);
}

}  // namespace oru
