// value_text.cpp - the text forms of stored values.

#include "stand_ins/service_module/xml/value_text.h"

#include <charconv>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>

#include "oru/result.h"
#include "oru/text_conversion.h"

namespace stand_in::service_module {
namespace {

namespace vt = oru::vt;
using oru::ResultCode;
using oru::Variant;

// Indexed by half a byte, so it must stay in the order of the values 0 to 15. HexValue reads these
// digits back and takes upper case as well.
constexpr char kHexDigits[] = "0123456789abcdef";

// std::to_chars ignores the locale, so the decimal point of a double is always ".". Without a
// precision it writes the shortest digits that std::from_chars turns back into the same double:
// 0.1 is stored as "0.1".
template <class T>
void AppendNumber(T value, std::string* text) {
  char buffer[32];
  const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
  (void)error;  // 32 characters hold every value of these types
  text->append(buffer, end);
}

// Appends the high half of a byte before the low half, the order ParseHex expects: the byte 31
// becomes "1f".
void AppendHex(const uint8_t* first, std::size_t size, std::string* text) {
  text->reserve(text->size() + 2 * size);
  for (std::size_t i = 0; i < size; ++i) {
    text->push_back(kHexDigits[first[i] >> 4]);
    text->push_back(kHexDigits[first[i] & 0x0F]);
  }
}

// Succeeds only when the number takes the whole text. std::from_chars skips no blanks and accepts
// no leading "+", so " 5" and "+5" fail at once, while "12x" stops at the "x" and fails the
// comparison with end. A number too wide for T fails through the error code: "300" does not fit a
// uint8_t.
template <class T>
bool ParseWhole(std::string_view text, T* value, int base = 10) {
  if (text.empty()) return false;
  const char* end = text.data() + text.size();
  std::from_chars_result result;
  if constexpr (std::is_floating_point_v<T>) {
    (void)base;
    result = std::from_chars(text.data(), end, *value);
  } else {
    result = std::from_chars(text.data(), end, *value, base);
  }
  return result.ec == std::errc() && result.ptr == end;
}

// Decimal, or "0x" followed by hexadecimal digits; no sign, no blanks.
template <class T>
bool ParseUnsigned(std::string_view text, T* value) {
  // More than two characters are required, so a bare "0x" falls through to the decimal parse,
  // which stops at the "x" and fails.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    // The prefix has to be cut off, because std::from_chars does not know it even in base 16. A
    // sign behind the prefix fails too, since std::from_chars takes none for an unsigned type.
    return ParseWhole(text.substr(2), value, 16);
  }
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) return false;
  return ParseWhole(text, value);
}

int HexValue(char c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Two hexadecimal digits per byte into out, which holds text.size() / 2 bytes.
bool ParseHex(std::string_view text, uint8_t* out) noexcept {
  // Tested before the loop, which reads two characters per round and would otherwise step past the
  // end of the text.
  if (text.size() % 2 != 0) return false;
  for (std::size_t i = 0; i < text.size(); i += 2) {
    const int high = HexValue(text[i]);
    const int low = HexValue(text[i + 1]);
    if (high < 0 || low < 0) return false;
    // Two characters fill one byte: "1f" gives 1 << 4 | 15, which is 31. A bad digit later in the
    // text leaves the earlier bytes already written, so callers pass a scratch buffer and not the
    // final target.
    out[i / 2] = static_cast<uint8_t>(high << 4 | low);
  }
  return true;
}

// Stores the number into *out: in place when *out already holds a T, so nothing is allocated.
template <class T>
bool StoreNumber(std::string_view text, Variant* out) {
  T number{};
  bool parsed;
  if constexpr (std::is_unsigned_v<T>) {
    parsed = ParseUnsigned(text, &number);
  } else {
    parsed = ParseWhole(text, &number);
  }
  // The number is parsed into a local first, so a text that fails leaves *out as it was.
  if (!parsed) return false;
  if (T* slot = out->IsReference() ? nullptr : out->Get<T>()) {
    *slot = number;
  } else {
    Variant::AssignFromAddress(*out, &number, oru::VariantCodeOf<T>);
  }
  return true;
}

// Stores the value of the base code `code` that the text stands for into *out, in place where
// *out already has that code; false when the text does not convert (*out may then be changed).
bool StoreValue(std::string_view text, oru::VariantType code, Variant* out) {
  switch (code) {
    case vt::kBool: {
      bool flag;
      if (text == "true" || text == "1") {
        flag = true;
      } else if (text == "false" || text == "0") {
        flag = false;
      } else {
        return false;
      }
      Variant::AssignFromAddress(*out, &flag, vt::kBool);
      return true;
    }
    case vt::kInt8:
      return StoreNumber<int8_t>(text, out);
    case vt::kInt16:
      return StoreNumber<int16_t>(text, out);
    case vt::kInt32:
      return StoreNumber<int32_t>(text, out);
    case vt::kInt64:
      return StoreNumber<int64_t>(text, out);
    case vt::kUInt8:
      return StoreNumber<uint8_t>(text, out);
    case vt::kUInt16:
      return StoreNumber<uint16_t>(text, out);
    case vt::kUInt32:
      return StoreNumber<uint32_t>(text, out);
    case vt::kUInt64:
      return StoreNumber<uint64_t>(text, out);
    case vt::kDouble:
      return StoreNumber<double>(text, out);
    case vt::kDateTime: {
      oru::datetime_t time;
      // Goes through ParseUnsigned, so a date-time may also be given in hexadecimal and a sign is
      // refused.
      if (!ParseUnsigned(text, &time.value)) return false;
      Variant::AssignFromAddress(*out, &time, vt::kDateTime);
      return true;
    }
    case vt::kString:
      if (auto* narrow = out->Get<oru::types::string_t>(); narrow && !out->IsReference()) {
        narrow->assign(text.data(), text.size());
      } else {
        *out = Variant(oru::types::string_t(text.data(), text.size()));
      }
      return true;
    case vt::kWideString: {
      auto* wide = out->IsReference() ? nullptr : out->Get<oru::types::wstring_t>();
      if (wide)
        return oru::Succeeded(oru::DecodeMultiByte(text.data(), text.data() + text.size(), *wide));
      // Without a wide string to reuse, the text is decoded into a local, and *out changes only
      // after that has succeeded. The branch above decodes straight into the caller's string,
      // which a failure may leave partly changed.
      oru::types::wstring_t decoded;
      if (oru::Failed(oru::DecodeMultiByte(text.data(), text.data() + text.size(), decoded))) {
        return false;
      }
      *out = Variant(decoded);
      return true;
    }
    case vt::kByteVector: {
      oru::byte_vector_t bytes;
      // An odd length rounds down here, five digits to two bytes, but ParseHex refuses it before
      // it writes.
      bytes.resize(static_cast<uint32_t>(text.size() / 2));
      if (!ParseHex(text, bytes.data())) return false;
      *out = Variant(bytes);
      return true;
    }
    // Codes without a text form end here, the byte range among them: it does not own its bytes, so
    // ParseValue fills one only through a reference.
    default:
      return false;
  }
}

bool HasZero(const char* text, std::size_t size) noexcept {
  return std::memchr(text, 0, size) != nullptr;
}

}  // namespace

// Clears *text first and fills it only on the way to success, so a failure leaves it empty. The
// switch runs on the base code, so a reference is written like the value it refers to.
ResultCode FormatValue(const Variant& value, std::string* text) {
  text->clear();
  const void* data = value.Data();
  const oru::VariantType base = value.BaseType();
  // Codes up to kMarker may have no data and go on to the default case. For the others a null
  // pointer must stop here, since the cases below dereference it.
  if (!data && base > vt::kMarker) return oru::kResultInvalidArgument;
  switch (base) {
    case vt::kBool:
      text->assign(*static_cast<const bool*>(data) ? "true" : "false");
      return oru::kResultNoError;
    case vt::kInt8:
      AppendNumber(int{*static_cast<const int8_t*>(data)}, text);
      return oru::kResultNoError;
    case vt::kInt16:
      AppendNumber(*static_cast<const int16_t*>(data), text);
      return oru::kResultNoError;
    case vt::kInt32:
      AppendNumber(*static_cast<const int32_t*>(data), text);
      return oru::kResultNoError;
    case vt::kInt64:
      AppendNumber(*static_cast<const int64_t*>(data), text);
      return oru::kResultNoError;
    case vt::kUInt8:
      AppendNumber(unsigned{*static_cast<const uint8_t*>(data)}, text);
      return oru::kResultNoError;
    case vt::kUInt16:
      AppendNumber(*static_cast<const uint16_t*>(data), text);
      return oru::kResultNoError;
    case vt::kUInt32:
      AppendNumber(*static_cast<const uint32_t*>(data), text);
      return oru::kResultNoError;
    case vt::kUInt64:
      AppendNumber(*static_cast<const uint64_t*>(data), text);
      return oru::kResultNoError;
    case vt::kDouble:
      AppendNumber(*static_cast<const double*>(data), text);
      return oru::kResultNoError;
    case vt::kDateTime:
      AppendNumber(static_cast<const oru::datetime_t*>(data)->value, text);
      return oru::kResultNoError;
    case vt::kString: {
      const auto& narrow = *static_cast<const oru::types::string_t*>(data);
      // XML has no way to write the character 0, not even as a reference, so the value is refused
      // rather than cut short.
      if (HasZero(narrow.data(), narrow.size())) return oru::kResultInvalidArgument;
      text->assign(narrow.data(), narrow.size());
      return oru::kResultNoError;
    }
    case vt::kWideString: {
      const auto& wide = *static_cast<const oru::types::wstring_t*>(data);
      oru::types::string_t narrow;
      const ResultCode encoded =
          oru::EncodeMultiByte(wide.data(), wide.data() + wide.size(), narrow);
      if (oru::Failed(encoded)) return encoded;
      // Checked after the conversion, because a wide 0 character turns into a single 0 byte in
      // UTF-8.
      if (HasZero(narrow.data(), narrow.size())) return oru::kResultInvalidArgument;
      text->assign(narrow.data(), narrow.size());
      return oru::kResultNoError;
    }
    case vt::kByteRange: {
      const auto& range = *static_cast<const oru::byte_range_t*>(data);
      // A null or empty range is written as empty text, which ParseValue accepts again for a range
      // of no bytes.
      if (range.first && range.end > range.first) {
        AppendHex(range.first, static_cast<std::size_t>(range.end - range.first), text);
      }
      return oru::kResultNoError;
    }
    case vt::kByteVector: {
      const auto& bytes = *static_cast<const oru::byte_vector_t*>(data);
      AppendHex(bytes.data(), bytes.size(), text);
      return oru::kResultNoError;
    }
    case vt::kObject:
    case vt::kHolder:
      return oru::kResultNotSupported;
    default:
      return oru::kResultInvalidType;
  }
}

// The type already held by *value decides the conversion. A plain value may change its type, so a
// failed conversion ends in narrow text and still reports success; the caller has to look at the
// type afterwards. A reference keeps its type, so there a failed conversion is an error.
ResultCode ParseValue(std::string_view text, Variant* value) {
  const oru::VariantType code = value->Type();
  if (!value->IsReference()) {
    if (!StoreValue(text, code, value))
      *value = Variant(oru::types::string_t(text.data(), text.size()));
    return oru::kResultNoError;
  }
  void* referent = value->Data();
  if (!referent) return oru::kResultInvalidArgument;
  if (code == vt::Reference(vt::kByteRange)) {
    // A fixed array: the text must give exactly its bytes.
    auto& range = *static_cast<oru::byte_range_t*>(referent);
    const std::size_t size = range.first && range.end > range.first
                                 ? static_cast<std::size_t>(range.end - range.first)
                                 : 0;
    // The array cannot grow or shrink: a range of 3 bytes takes exactly 6 digits.
    if (text.size() != 2 * size) return oru::kResultInvalidType;
    // The digits go through a buffer of their own, so that a bad digit near the end does not leave
    // the array half overwritten.
    std::string bytes(size, '\0');
    if (!ParseHex(text, reinterpret_cast<uint8_t*>(bytes.data()))) return oru::kResultInvalidType;
    if (size) std::memcpy(range.first, bytes.data(), size);
    return oru::kResultNoError;
  }
  // Converted into a separate Variant first, so that the referent is touched only once the text is
  // known to convert.
  Variant converted;
  if (!StoreValue(text, value->BaseType(), &converted)) return oru::kResultInvalidType;
  Variant::Cast(converted, *value);
  return oru::kResultNoError;
}

}  // namespace stand_in::service_module
