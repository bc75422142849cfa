// enum_value.h - oru::enum_value_t, an enumeration carried as an unsigned 32-bit value.
//
// Structures that cross module boundaries hold enumerations in this wrapper so that their size
// and layout do not depend on the enumeration's underlying type. It is a plain value: one
// 32-bit member, standard layout, any thread that owns it may use it.

#pragma once

#include <cstdint>
#include <type_traits>

namespace oru {

template <class E>
class enum_value_t {
  static_assert(std::is_enum_v<E>, "enum_value_t carries an enumeration");

 public:
  using enum_type = E;

  constexpr enum_value_t() noexcept = default;
  constexpr enum_value_t(E value) noexcept : value_(static_cast<uint32_t>(value)) {}

  constexpr operator E() const noexcept { return static_cast<E>(value_); }
  constexpr E get() const noexcept { return static_cast<E>(value_); }
  // The stored 32 bits, also when they name no enumerator.
  constexpr uint32_t raw() const noexcept { return value_; }

  friend constexpr bool operator==(enum_value_t a, enum_value_t b) noexcept {
    return a.value_ == b.value_;
  }
  friend constexpr bool operator==(enum_value_t a, E b) noexcept {
    return a.value_ == static_cast<uint32_t>(b);
  }

 private:
  uint32_t value_ = 0;
};

template <class T>
inline constexpr bool is_enum_value_v = false;
template <class E>
inline constexpr bool is_enum_value_v<enum_value_t<E>> = true;

}  // namespace oru
