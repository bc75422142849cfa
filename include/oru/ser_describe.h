// ser_describe.h - describing a C++ structure at compile time.
//
// ORU_SER_DESCRIBE(Type, serid, "Name", fields...) next to a structure (in its namespace, with
// its unqualified name) builds the structure's descriptor, field table, nested records, type
// helper and vector helpers as constant data; oru::DescriptorOf<Type>() hands the descriptor out.
// Each field is one ORU_SER_FIELD(member, "name"): its type id, flags, offset, size and extra
// word follow from the member's C++ type (offsetof and sizeof, never fixed figures):
//
//   bool                    0x26, a bool byte
//   (u)int8..64_t, double   their scalar ids; enum_value_t 0x0E; datetime_t 0x27
//   string_t / wstring_t    0x21 / 0x40
//   Variant                 0x28
//   a described structure   its serid, embedded (0x10000), descriptor-typed; ORU_SER_FIELD_INLINE
//                           walks its fields at the parent's level (0x40000) instead
//   anydescrptr_holder_t<>  0x25, held object (0x30000); TypedObjectPtr 0x25, kind 0x20000
//   vector_t<E>             E's id (or serid), vector (0x2000) with E's kind, the vector helper as
//                           extra word; vector_t<uint8_t> is a byte vector (0x0F)
//   uint8_t[N]              0x0F, fixed byte array (0x4000) of N bytes; E[N] of other element
//                           types: E's id, 0x4000, reached through the vector helper
//   T*                      as T, with the pointer flag 0x8000 (a null pointer is skipped);
//                           ORU_SER_FIELD_EX with kPointerLate follows it late (0x10) instead
//   enabled_value_t<T>      as T, with the "_enabled" companion (0x1000000), descriptor-typed
//   initialized_value_t<T>  as T, with the "_initialized" companion (0x2000000), descriptor-typed
//
// Companion layout, decided once: the flag byte is the last byte of the field. The value sits
// at the field's start, padding (if the value's alignment needs any) follows it, and the flag
// ends the field, so the flag is at both of the positions the walk may look: the field's start
// plus its nested record's size (which is sizeof(field) - 1), and the field's size minus 1. A
// 32-bit value with its flag is therefore 8 bytes with the flag at offset 7.
//
// Descriptor-typed records carry their flags in the nested record (the effective flags) and the
// same flags, plus 0x20000000, in their own flags word, so that readers of either see the kind.
// Everything here is immutable constant data, initialised before any code runs.

#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>

#include "oru/anydescrptr.h"
#include "oru/datetime_value.h"
#include "oru/enum_value.h"
#include "oru/ser_descriptor.h"
#include "oru/ser_descriptor_impl.h"
#include "oru/types/basic_string.h"
#include "oru/types/vector.h"
#include "oru/variant.h"

namespace oru {
namespace detail {

// Offset of the companion flag: the last byte of a field whose value is a T.
template <class T>
inline constexpr std::size_t kCompanionOffset = (sizeof(T) + 1 + alignof(T) - 1) / alignof(T) *
                                                    alignof(T) -
                                                1;

template <class T, std::size_t Pad = kCompanionOffset<T> - sizeof(T)>
struct enabled_layout {
  T value{};
  uint8_t reserved_[Pad] = {};
  bool enabled = false;
};
template <class T>
struct enabled_layout<T, 0> {
  T value{};
  bool enabled = false;
};

}  // namespace detail

// A value with its "_enabled" flag; the flag is the last byte.
template <class T>
struct enabled_value_t : detail::enabled_layout<T> {
  enabled_value_t() = default;
  enabled_value_t(T v, bool on) {
    this->value = std::move(v);
    this->enabled = on;
  }
  friend bool operator==(const enabled_value_t& a, const enabled_value_t& b) {
    return a.value == b.value && a.enabled == b.enabled;
  }
};

// A value that exists only while its "_initialized" flag (the last byte) is set.
template <class T>
class initialized_value_t {
 public:
  initialized_value_t() noexcept = default;
  initialized_value_t(const initialized_value_t& other) {
    if (other.initialized_) emplace(*other.get());
  }
  initialized_value_t& operator=(const initialized_value_t& other) {
    if (this == &other) return *this;
    if (!other.initialized_) {
      reset();
    } else if (initialized_) {
      *get() = *other.get();
    } else {
      emplace(*other.get());
    }
    return *this;
  }
  ~initialized_value_t() { reset(); }

  bool initialized() const noexcept { return initialized_; }
  T* get() noexcept {
    return initialized_ ? std::launder(reinterpret_cast<T*>(storage_)) : nullptr;
  }
  const T* get() const noexcept {
    return initialized_ ? std::launder(reinterpret_cast<const T*>(storage_)) : nullptr;
  }
  template <class... Args>
  T& emplace(Args&&... args) {
    reset();
    ::new (static_cast<void*>(storage_)) T(std::forward<Args>(args)...);
    initialized_ = true;
    return *get();
  }
  void reset() noexcept {
    if (!initialized_) return;
    get()->~T();
    initialized_ = false;
  }

 private:
  alignas(T) unsigned char storage_[detail::kCompanionOffset<T>];
  bool initialized_ = false;
};

namespace detail {

// What a C++ type contributes to its field record.
struct SerTypeInfo {
  uint32_t type_id;
  uint32_t flags;
  const SerVectorHelper* vector_helper;
  const SerObjDescriptor* const* descriptor;
  const SerObjDescriptorHelper* type_helper;
  uint32_t value_size;
  bool descriptor_typed;
};

template <class T>
using description_of = decltype(OruSerDescription(static_cast<T*>(nullptr)));

template <class T, class = void>
struct is_described : std::false_type {};
template <class T>
struct is_described<T, std::void_t<description_of<T>>> : std::true_type {};

template <class T>
inline constexpr SerObjDescriptorImpl<T> kTypeHelper{};

template <class T>
inline constexpr bool is_vector_v = false;
template <class E, class A>
inline constexpr bool is_vector_v<types::vector_t<E, A>> = true;
template <class T>
inline constexpr bool is_enabled_v = false;
template <class T>
inline constexpr bool is_enabled_v<enabled_value_t<T>> = true;
template <class T>
inline constexpr bool is_initialized_v = false;
template <class T>
inline constexpr bool is_initialized_v<initialized_value_t<T>> = true;

// The scalar type id of a C++ type; 0 for types that are not scalars.
template <class T>
inline constexpr uint32_t kScalarTypeId = 0;
template <>
inline constexpr uint32_t kScalarTypeId<bool> = ser_type::kBoolByte;
template <>
inline constexpr uint32_t kScalarTypeId<uint8_t> = ser_type::kUInt8;
template <>
inline constexpr uint32_t kScalarTypeId<uint16_t> = ser_type::kUInt16;
template <>
inline constexpr uint32_t kScalarTypeId<uint32_t> = ser_type::kUInt32;
template <>
inline constexpr uint32_t kScalarTypeId<uint64_t> = ser_type::kUInt64;
template <>
inline constexpr uint32_t kScalarTypeId<int8_t> = ser_type::kInt8;
template <>
inline constexpr uint32_t kScalarTypeId<int16_t> = ser_type::kInt16;
template <>
inline constexpr uint32_t kScalarTypeId<int32_t> = ser_type::kInt32;
template <>
inline constexpr uint32_t kScalarTypeId<int64_t> = ser_type::kInt64;
template <>
inline constexpr uint32_t kScalarTypeId<double> = ser_type::kDouble;
template <>
inline constexpr uint32_t kScalarTypeId<datetime_t> = ser_type::kDateTime;
template <class E>
inline constexpr uint32_t kScalarTypeId<enum_value_t<E>> = ser_type::kEnum;
template <>
inline constexpr uint32_t kScalarTypeId<types::string_t> = ser_type::kString;
template <>
inline constexpr uint32_t kScalarTypeId<types::wstring_t> = ser_type::kWideString;
template <>
inline constexpr uint32_t kScalarTypeId<Variant> = ser_type::kVariant;

template <class T>
constexpr SerTypeInfo TypeInfoOf();

template <class V>
constexpr const SerObjDescriptor* const* ElementDescriptorVariable();

// The vector helper of a vector or array type, told where its element descriptor lives.
template <class V>
inline constexpr SerVectorHelperImpl<V> kVectorHelper{ElementDescriptorVariable<V>()};

template <class T>
inline constexpr const SerObjDescriptor* kDescriptorVariable = &description_of<T>::kDescriptor;

template <class V>
struct element_of {
  using type = typename V::value_type;
};
template <class E, std::size_t N>
struct element_of<E[N]> {
  using type = E;
};

template <class V>
constexpr const SerObjDescriptor* const* ElementDescriptorVariable() {
  using E = typename element_of<V>::type;
  if constexpr (is_described<E>::value) {
    return &kDescriptorVariable<E>;
  } else {
    return nullptr;
  }
}

// A vector or fixed array of E: E's id and kind with the vector flag.
template <class V, class E>
constexpr SerTypeInfo VectorInfo(uint32_t vector_flag) {
  constexpr SerTypeInfo element = TypeInfoOf<E>();
  static_assert(!element.descriptor_typed || is_described<E>::value,
                "vector elements carry no companions or pointers");
  static_assert((element.flags & ser_flags::kAnyVector) == 0, "no vectors of vectors");
  const SerObjDescriptorHelper* type_helper = nullptr;  // arrays are not made alone
  if constexpr (!std::is_array_v<V>) type_helper = &kTypeHelper<V>;
  return {element.type_id,
          vector_flag | (element.flags & ser_flags::kKindMask),
          &kVectorHelper<V>,
          nullptr,
          type_helper,
          static_cast<uint32_t>(sizeof(V)),
          false};
}

// A value with a companion flag byte at its end.
template <class T, uint32_t Companion, class Field>
constexpr SerTypeInfo CompanionInfo() {
  constexpr SerTypeInfo value = TypeInfoOf<T>();
  static_assert((value.flags & (ser_flags::kEnabled | ser_flags::kInitialized)) == 0,
                "one companion per field");
  static_assert(sizeof(Field) - 1 == kCompanionOffset<T>, "the flag is the last byte");
  return {value.type_id,
          value.flags | Companion,
          value.vector_helper,
          value.descriptor,
          &kTypeHelper<T>,
          static_cast<uint32_t>(sizeof(Field) - 1),
          true};
}

template <class T>
constexpr SerTypeInfo TypeInfoOf() {
  if constexpr (kScalarTypeId<T> != 0) {
    return {kScalarTypeId<T>,
            0,
            nullptr,
            nullptr,
            &kTypeHelper<T>,
            static_cast<uint32_t>(sizeof(T)),
            false};
  } else if constexpr (is_described<T>::value) {
    return {description_of<T>::kDescriptor.serid,
            ser_flags::kKindEmbedded,
            nullptr,
            &kDescriptorVariable<T>,
            &description_of<T>::kHelper,
            static_cast<uint32_t>(sizeof(T)),
            true};
  } else if constexpr (std::is_same_v<T, anydescrptr_holder_t<>>) {
    return {ser_type::kStructure, ser_flags::kKindHolder,           nullptr, nullptr,
            &kTypeHelper<T>,      static_cast<uint32_t>(sizeof(T)), false};
  } else if constexpr (std::is_same_v<T, TypedObjectPtr>) {
    return {ser_type::kStructure, ser_flags::kKindTypedPointer,     nullptr, nullptr,
            &kTypeHelper<T>,      static_cast<uint32_t>(sizeof(T)), false};
  } else if constexpr (std::is_same_v<T, byte_vector_t>) {
    return {ser_type::kBinary,
            ser_flags::kVector,
            &kVectorHelper<T>,
            nullptr,
            &kTypeHelper<T>,
            static_cast<uint32_t>(sizeof(T)),
            false};
  } else if constexpr (is_vector_v<T>) {
    return VectorInfo<T, typename T::value_type>(ser_flags::kVector);
  } else if constexpr (std::is_bounded_array_v<T> &&
                       std::is_same_v<std::remove_extent_t<T>, uint8_t>) {
    return {ser_type::kBinary, ser_flags::kFixedVector,          nullptr, nullptr,
            nullptr,           static_cast<uint32_t>(sizeof(T)), false};
  } else if constexpr (std::is_bounded_array_v<T>) {
    return VectorInfo<T, std::remove_extent_t<T>>(ser_flags::kFixedVector);
  } else if constexpr (std::is_pointer_v<T>) {
    SerTypeInfo pointee = TypeInfoOf<std::remove_cv_t<std::remove_pointer_t<T>>>();
    pointee.flags |= ser_flags::kPointer;
    pointee.value_size = static_cast<uint32_t>(sizeof(T));
    return pointee;
  } else if constexpr (is_enabled_v<T>) {
    return CompanionInfo<decltype(T::value), ser_flags::kEnabled, T>();
  } else if constexpr (is_initialized_v<T>) {
    return CompanionInfo<std::remove_pointer_t<decltype(std::declval<T&>().get())>,
                         ser_flags::kInitialized, T>();
  } else {
    static_assert(sizeof(T) == 0, "this type cannot be described as a field");
    return {};
  }
}

template <class M, uint32_t ExtraFlags, uint32_t Kind>
constexpr uint32_t FieldFlags() {
  uint32_t flags = TypeInfoOf<M>().flags | ExtraFlags;
  // A pointer is followed once: late (0x10) when asked for, else first (0x8000).
  if constexpr ((ExtraFlags & ser_flags::kPointerLate) != 0) flags &= ~ser_flags::kPointer;
  if constexpr (Kind != 0) flags = (flags & ~ser_flags::kKindMask) | Kind;
  return flags;
}

template <class M, uint32_t ExtraFlags, uint32_t Kind>
inline constexpr SerNestedInfo kNestedInfo = {0,
                                              0,
                                              FieldFlags<M, ExtraFlags, Kind>(),
                                              0,
                                              TypeInfoOf<M>().value_size,
                                              TypeInfoOf<M>().vector_helper,
                                              TypeInfoOf<M>().descriptor,
                                              TypeInfoOf<M>().type_helper};

template <class M, uint32_t ExtraFlags = 0, uint32_t Kind = 0>
constexpr SerFieldInfo MakeField(const char* name, std::size_t offset, uint32_t custom = 0) {
  constexpr SerTypeInfo info = TypeInfoOf<M>();
  constexpr uint32_t flags = FieldFlags<M, ExtraFlags, Kind>();
  if constexpr (info.descriptor_typed) {
    return {info.type_id,
            name,
            flags | ser_flags::kDescriptorTyped,
            static_cast<uint32_t>(offset),
            static_cast<uint32_t>(sizeof(M)),
            custom,
            0,
            &kNestedInfo<M, ExtraFlags, Kind>,
            0};
  } else {
    return {info.type_id,
            name,
            flags,
            static_cast<uint32_t>(offset),
            static_cast<uint32_t>(sizeof(M)),
            custom,
            0,
            info.vector_helper,
            0};
  }
}

}  // namespace detail

template <class T>
inline constexpr bool is_described_v = detail::is_described<T>::value;

// The descriptor of a described structure.
template <class T>
constexpr const SerObjDescriptor* DescriptorOf() noexcept {
  return &detail::description_of<T>::kDescriptor;
}

}  // namespace oru

// Describes Type (a standard-layout structure) with the given serid, descriptor name and
// fields. Use it in Type's own namespace, after the structures that Type's fields embed.
#define ORU_SER_DESCRIBE(Type, serid, name, ...)                                                \
  struct OruSerDescription_##Type {                                                             \
    using Self = Type;                                                                          \
    static_assert(std::is_standard_layout_v<Type>, "offsets need a standard-layout structure"); \
    static constexpr ::oru::SerFieldInfo kFields[] = {                                          \
        __VA_ARGS__ __VA_OPT__(, )::oru::kSerFieldEnd};                                         \
    static constexpr ::oru::SerObjDescriptorImpl<Type> kHelper{};                               \
    static constexpr ::oru::SerObjDescriptor kDescriptor = {                                    \
        serid, name, static_cast<uint32_t>(sizeof(Type)), kFields, &kHelper};                   \
  };                                                                                            \
  [[maybe_unused]] inline OruSerDescription_##Type OruSerDescription(Type*) {                   \
    return {};                                                                                  \
  }                                                                                             \
  using OruSerDescribed_##Type = Type

// One field, described by its C++ type.
#define ORU_SER_FIELD(member, name) \
  ::oru::detail::MakeField<decltype(Self::member)>(name, offsetof(Self, member))
// An embedded described structure whose fields are walked at the parent's level.
#define ORU_SER_FIELD_INLINE(member, name)                                            \
  ::oru::detail::MakeField<decltype(Self::member), 0, ::oru::ser_flags::kKindInline>( \
      name, offsetof(Self, member))
// A field with further flag bits (for instance kPointerLate) and a custom word.
#define ORU_SER_FIELD_EX(member, name, extra_flags, custom)                                   \
  ::oru::detail::MakeField<decltype(Self::member), extra_flags>(name, offsetof(Self, member), \
                                                                custom)
