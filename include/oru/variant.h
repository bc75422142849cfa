// variant.h - oru::Variant, the one value type of storages, settings fields and the walkers.
//
// A Variant is a 32-bit type code and a payload. Value codes own their payload: strings keep
// their allocator, a byte vector its buffer, an object value (13) one reference, a described
// object (17) its holder (copies clone the object). Code 16 is a byte range {first, end} over
// bytes that live elsewhere. A reference code (0x4000 + t, and 0x5007) holds only a pointer to a
// value of base code t owned by someone else, typically a field of a described structure;
// nothing is ever freed through it and it must not outlive its referent. Codes outside this set
// are ignored by every operation.
//
// Every operation dispatches on the codes without searching; scalars, date-times, objects,
// byte ranges and references allocate nothing. Copies that fail (std::bad_alloc, "bad
// allocation") leave the target as it was. A Variant is a plain value: one thread at a time.

#pragma once

#include <cstdint>

#include "oru/anydescrptr.h"
#include "oru/datetime_value.h"
#include "oru/iobject.h"
#include "oru/types/basic_string.h"
#include "oru/types/vector.h"

namespace oru {

using VariantType = uint32_t;

// Variant type codes.
namespace vt {
inline constexpr VariantType kEmpty = 0;
inline constexpr VariantType kMarker = 1;  // a value without content, distinct from empty
inline constexpr VariantType kBool = 2;
inline constexpr VariantType kInt8 = 3;
inline constexpr VariantType kInt16 = 4;
inline constexpr VariantType kInt32 = 5;
inline constexpr VariantType kInt64 = 6;
inline constexpr VariantType kUInt8 = 7;
inline constexpr VariantType kUInt16 = 8;
inline constexpr VariantType kUInt32 = 9;
inline constexpr VariantType kUInt64 = 10;
inline constexpr VariantType kDouble = 11;
inline constexpr VariantType kDateTime = 12;
inline constexpr VariantType kObject = 13;
inline constexpr VariantType kString = 14;
inline constexpr VariantType kWideString = 15;
inline constexpr VariantType kByteRange = 16;
inline constexpr VariantType kHolder = 17;
inline constexpr VariantType kVectorFlag = 0x1000;
inline constexpr VariantType kByteVector = 0x1007;
inline constexpr VariantType kReference = 0x4000;
inline constexpr VariantType kByteVectorReference = 0x5007;
inline constexpr VariantType kBaseMask = 0x1FFF;

constexpr VariantType Reference(VariantType base) noexcept {
  return kReference | base;
}
constexpr VariantType Base(VariantType code) noexcept {
  return code & kBaseMask;
}
constexpr bool IsValueCode(VariantType code) noexcept {
  return code <= kHolder || code == kByteVector;
}
constexpr bool IsReferenceCode(VariantType code) noexcept {
  return (code >= kReference && code <= (kReference | kHolder)) || code == kByteVectorReference;
}
}  // namespace vt

// The payload of code 16.
struct byte_range_t {
  uint8_t* first = nullptr;
  uint8_t* end = nullptr;
};

using byte_vector_t = types::vector_t<uint8_t>;

class Variant {
 public:
  Variant() noexcept = default;
  explicit Variant(bool value) noexcept;
  explicit Variant(int8_t value) noexcept;
  explicit Variant(int16_t value) noexcept;
  explicit Variant(int32_t value) noexcept;
  explicit Variant(int64_t value) noexcept;
  explicit Variant(uint8_t value) noexcept;
  explicit Variant(uint16_t value) noexcept;
  explicit Variant(uint32_t value) noexcept;
  explicit Variant(uint64_t value) noexcept;
  explicit Variant(double value) noexcept;
  explicit Variant(datetime_t value) noexcept;
  // Code 13 with one new reference (null is allowed).
  explicit Variant(IObject* object) noexcept;
  // Copies; strings and vectors keep the source's allocator, a holder clones its object with the
  // source's allocator.
  explicit Variant(const types::string_t& text);
  explicit Variant(const types::wstring_t& text);
  explicit Variant(const byte_vector_t& bytes);
  explicit Variant(const anydescrptr_holder_t<>& holder);

  Variant(const Variant& other);
  Variant(Variant&& other) noexcept;
  Variant& operator=(const Variant& other);
  Variant& operator=(Variant&& other) noexcept;
  ~Variant() { Clear(); }

  VariantType Type() const noexcept { return type_; }
  VariantType BaseType() const noexcept { return vt::Base(type_); }
  bool IsReference() const noexcept { return vt::IsReferenceCode(type_); }
  // The value: the payload of a value code, the referent of a reference code (may be null).
  void* Data() noexcept;
  const void* Data() const noexcept;
  // The value as T when the base code is T's code (see VariantCodeOf), else null.
  template <class T>
  T* Get() noexcept;
  template <class T>
  const T* Get() const noexcept;

  // target := source, by the source's code; a reference code copies only the pointer.
  static void Assign(Variant& target, const Variant& source);
  // target := the value of the given code at address; for a reference code, target refers to
  // address itself.
  static void AssignFromAddress(Variant& target, const void* address, VariantType code);
  // Stores source into target: a value target becomes a copy; a reference target is written
  // through (same base code only) or rebound (a reference of the same code). Any other pairing
  // throws std::bad_cast ("bad cast") with target and referent unchanged.
  static void Cast(const Variant& source, Variant& target);
  // Equality by value; references compare by their referent. See variant.cpp for the rules.
  static bool Equals(const Variant& left, const Variant& right) noexcept;
  // Code 16 over [first, end).
  static void Set(Variant& target, const uint8_t* first, const uint8_t* end) noexcept;
  // Code 0x4010 referring to a byte range.
  static void Set(Variant& target, byte_range_t* range) noexcept;

  // Ends the payload (releases an object, frees a string, vector or owned described object)
  // and leaves the empty value.
  void Clear() noexcept;

 private:
  static constexpr std::size_t kPayloadSize = sizeof(types::wstring_t) >
                                                      sizeof(anydescrptr_holder_t<>)
                                                  ? sizeof(types::wstring_t)
                                                  : sizeof(anydescrptr_holder_t<>);
  static_assert(kPayloadSize >= sizeof(types::string_t) && kPayloadSize >= sizeof(byte_vector_t) &&
                kPayloadSize >= sizeof(byte_range_t) && kPayloadSize >= 8);

  void* payload() noexcept { return payload_; }
  const void* payload() const noexcept { return payload_; }
  void*& pointer() noexcept { return *reinterpret_cast<void**>(payload_); }
  void* pointer() const noexcept { return *reinterpret_cast<void* const*>(payload_); }
  // Builds a copy of the value of code at value into this Variant, whose payload is empty.
  void ConstructValue(const void* value, VariantType code);
  // Moves other's payload into this Variant, whose payload is empty; other is left empty.
  void TakeFrom(Variant& other) noexcept;
  static void AssignValue(Variant& target, const void* value, VariantType code);

  VariantType type_ = vt::kEmpty;
  alignas(8) unsigned char payload_[kPayloadSize] = {};
};

// The empty value of a code: the marker for 1, zero values for 2 to 12, empty strings bound to
// no allocator for 14 and 15, an empty holder for 17, an empty byte vector for 0x1007; every
// other code (0, 13, 16 and the reference codes) gives code 0.
Variant MakeEmptyVariant(VariantType code);

// The value code of a C++ type, 0 for types without one.
template <class T>
inline constexpr VariantType VariantCodeOf = vt::kEmpty;
template <>
inline constexpr VariantType VariantCodeOf<bool> = vt::kBool;
template <>
inline constexpr VariantType VariantCodeOf<int8_t> = vt::kInt8;
template <>
inline constexpr VariantType VariantCodeOf<int16_t> = vt::kInt16;
template <>
inline constexpr VariantType VariantCodeOf<int32_t> = vt::kInt32;
template <>
inline constexpr VariantType VariantCodeOf<int64_t> = vt::kInt64;
template <>
inline constexpr VariantType VariantCodeOf<uint8_t> = vt::kUInt8;
template <>
inline constexpr VariantType VariantCodeOf<uint16_t> = vt::kUInt16;
template <>
inline constexpr VariantType VariantCodeOf<uint32_t> = vt::kUInt32;
template <>
inline constexpr VariantType VariantCodeOf<uint64_t> = vt::kUInt64;
template <>
inline constexpr VariantType VariantCodeOf<double> = vt::kDouble;
template <>
inline constexpr VariantType VariantCodeOf<datetime_t> = vt::kDateTime;
template <>
inline constexpr VariantType VariantCodeOf<IObject*> = vt::kObject;
template <>
inline constexpr VariantType VariantCodeOf<types::string_t> = vt::kString;
template <>
inline constexpr VariantType VariantCodeOf<types::wstring_t> = vt::kWideString;
template <>
inline constexpr VariantType VariantCodeOf<byte_range_t> = vt::kByteRange;
template <>
inline constexpr VariantType VariantCodeOf<anydescrptr_holder_t<>> = vt::kHolder;
template <>
inline constexpr VariantType VariantCodeOf<byte_vector_t> = vt::kByteVector;

template <class T>
T* Variant::Get() noexcept {
  static_assert(VariantCodeOf<T> != vt::kEmpty, "a type with a value code");
  return BaseType() == VariantCodeOf<T> ? static_cast<T*>(Data()) : nullptr;
}
template <class T>
const T* Variant::Get() const noexcept {
  static_assert(VariantCodeOf<T> != vt::kEmpty, "a type with a value code");
  return BaseType() == VariantCodeOf<T> ? static_cast<const T*>(Data()) : nullptr;
}

}  // namespace oru
