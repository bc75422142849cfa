// basic_string.h - oru::types::basic_string_t, the framework's string of narrow or UTF-16 text.
//
// The string is bound to an oru::Allocator and keeps up to 15 narrow or 7 wide characters in an
// inline buffer; longer texts live in a buffer of capacity + 1 characters from the allocator (or
// the process heap). data() is always followed by a terminating 0. Growth takes the larger of
// twice the capacity and what is needed, capped at the largest size (0xFFFFFFFD narrow,
// 0x7FFFFFFE wide) so that the allocator's 32-bit byte count never wraps.
//
// Failures throw oru::bad_alloc ("bad allocation"), std::length_error or std::out_of_range with
// the framework's texts; in every case the string is left as it was before the operation.
// Moves steal a heap buffer (or copy the inline text); the source keeps its allocator and is
// left empty.
// Thread safety: a string belongs to one thread at a time.

#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string_view>

#include "oru/allocator.h"
#include "oru/char_traits.h"
#include "oru/types/growth.h"

namespace oru::types {

template <class C, class Traits = oru::char_traits<C>, class Alloc = oru::Allocator<C>>
class basic_string_t {
 public:
  using value_type = C;
  using traits_type = Traits;
  using allocator_type = Alloc;
  using size_type = uint32_t;
  using iterator = C*;
  using const_iterator = const C*;

  static constexpr size_type npos = 0xFFFFFFFF;
  static constexpr size_type kInlineCapacity = 16 / sizeof(C) - 1;
  // A length of kLimit or more never fits; the largest size is one less.
  static constexpr size_type kLimit = sizeof(C) == 1 ? 0xFFFFFFFE : 0x7FFFFFFF;
  static constexpr size_type kMaxSize = kLimit - 1;

  basic_string_t() noexcept { init_empty(); }
  explicit basic_string_t(const Alloc& allocator) noexcept : allocator_(allocator) { init_empty(); }
  // Empty, with room for capacity characters (allocated at once above the inline capacity).
  basic_string_t(const Alloc& allocator, std::size_t capacity) : allocator_(allocator) {
    init_empty();
    if (capacity > kInlineCapacity) {
      if (capacity >= kLimit) throw std::length_error("oru::basic_string_t constructor");
      data_ = allocator_.allocate(capacity + 1);
      data_[0] = 0;
      capacity_ = static_cast<size_type>(capacity);
    }
  }
  // From a NUL-terminated text; null counts as empty.
  basic_string_t(const C* text, const Alloc& allocator = Alloc()) : allocator_(allocator) {
    init_empty();
    construct_from(text, text ? Traits::length(text) : 0);
  }
  basic_string_t(const C* text, std::size_t count, const Alloc& allocator = Alloc())
      : allocator_(allocator) {
    init_empty();
    construct_from(text, count);
  }
  // n copies of c.
  basic_string_t(std::size_t n, C c, const Alloc& allocator = Alloc()) : allocator_(allocator) {
    init_empty();
    if (n > kLimit) throw std::length_error("oru::basic_string_t fill constructor");
    resize(n, c);
  }
  // The tail of source from position on, bound to source's allocator or to the one given.
  basic_string_t(const basic_string_t& source, std::size_t position)
      : basic_string_t(source, position, source.allocator_) {}
  basic_string_t(const basic_string_t& source, std::size_t position, const Alloc& allocator)
      : allocator_(allocator) {
    init_empty();
    if (position > source.size_) throw std::out_of_range("oru::basic_string_t::append()");
    append(source.data_ + position, source.size_ - position);
  }
  // The copy is bound to the source's allocator; a heap text gets a buffer of exactly its size.
  basic_string_t(const basic_string_t& other) : allocator_(other.allocator_) {
    if (other.size_ <= kInlineCapacity) {
      std::memcpy(inline_, other.data_, (std::size_t{other.size_} + 1) * sizeof(C));
      data_ = inline_;
      capacity_ = kInlineCapacity;
    } else {
      data_ = allocator_.allocate(std::size_t{other.size_} + 1);
      Traits::copy(data_, other.data_, std::size_t{other.size_} + 1);
      capacity_ = other.size_;
    }
    size_ = other.size_;
  }
  basic_string_t(basic_string_t&& other) noexcept : allocator_(other.allocator_) { take(other); }
  ~basic_string_t() {
    if (capacity_ != 0 && !is_inline()) allocator_.deallocate(data_);
  }

  // A source bound to the same allocator is copied into this buffer; a source bound to another
  // allocator is copied into a new string with the source's allocator, which is swapped in.
  basic_string_t& operator=(const basic_string_t& other) {
    if (this == &other) return *this;
    if (allocator_ == other.allocator_) return assign(other.data_, other.size_);
    basic_string_t copy(other);
    swap(copy);
    return *this;
  }
  // Ends with the source's allocator and buffer; the source is left empty with its allocator.
  basic_string_t& operator=(basic_string_t&& other) noexcept {
    if (this != &other) {
      basic_string_t taken(std::move(other));
      swap(taken);
    }
    return *this;
  }
  basic_string_t& operator=(const C* text) { return assign(text); }

  basic_string_t& assign(const C* text) { return assign(text, text ? Traits::length(text) : 0); }
  basic_string_t& assign(const C* first, const C* last) {
    return assign(first, static_cast<std::size_t>(last - first));
  }
  basic_string_t& assign(const C* text, std::size_t count) {
    if (count > size_) {
      resize_extra_at(count - size_, size_);
    } else {
      size_ = static_cast<size_type>(count);
    }
    Traits::move(data_, text, count);
    data_[size_] = 0;
    return *this;
  }

  // Appends count characters; text may point into this string's own buffer.
  basic_string_t& append(const C* text, std::size_t count) {
    if (count == 0) return *this;
    C* held = nullptr;  // the old buffer stays until the new characters are copied
    if (capacity_ - size_ < count) held = grow(count, "oru::basic_string_t::reserve_extra()");
    Traits::move(data_ + size_, text, count);
    size_ += static_cast<size_type>(count);
    data_[size_] = 0;
    allocator_.deallocate(held);
    return *this;
  }
  // A null text appends nothing, as the constructors and assign take it for the empty text.
  basic_string_t& append(const C* text) { return append(text, text ? Traits::length(text) : 0); }
  basic_string_t& append(const basic_string_t& other) { return append(other.data_, other.size_); }
  basic_string_t& operator+=(const basic_string_t& other) { return append(other); }
  basic_string_t& operator+=(const C* text) { return append(text); }
  basic_string_t& operator+=(C c) { return append(&c, 1); }
  void push_back(C c) { append(&c, 1); }

  // Inserts a NUL-terminated text at the front; the text may lie inside this string.
  basic_string_t& insert(const C* text) {
    const std::size_t length = Traits::length(text);
    if (length >= kLimit || size_ >= kLimit - length) {
      throw std::length_error("oru::basic_string_t::insert");
    }
    if (length == 0) return *this;
    const std::less<const C*> before;
    if (before(text, data_) || before(data_ + size_, text)) {
      resize_extra_at(length, 0);
      Traits::copy(data_, text, length);
    } else {
      const basic_string_t copy(text, length, allocator_);
      resize_extra_at(length, 0);
      Traits::copy(data_, copy.data_, length);
    }
    return *this;
  }

  // Removes count characters at position (fewer when the string ends first).
  void erase_impl(std::size_t position, std::size_t count) {
    if (position > size_) throw std::out_of_range("oru::basic_string_t::erase_impl");
    if (count == 0) return;
    if (count >= size_ - position) {
      size_ = static_cast<size_type>(position);
    } else {
      Traits::move(data_ + position, data_ + position + count, size_ - position - count);
      size_ -= static_cast<size_type>(count);
    }
    data_[size_] = 0;
  }
  basic_string_t& erase(std::size_t position = 0, std::size_t count = npos) {
    erase_impl(position, count);
    return *this;
  }

  // Grows with fill characters, or cuts.
  void resize(std::size_t n, C fill = C()) {
    if (n > size_) {
      reserve_extra(n - size_);
      Traits::assign(data_ + size_, n - size_, fill);
    }
    size_ = static_cast<size_type>(n);
    data_[size_] = 0;
  }
  void reserve(std::size_t n) {
    if (n > size_) reserve_extra(n - size_);
  }
  void clear() noexcept {
    size_ = 0;
    data_[0] = 0;
  }

  // Makes room for n more characters than the size; the text stays terminated.
  void reserve_extra(std::size_t n) {
    if (capacity_ - size_ >= n) return;
    allocator_.deallocate(grow(n, "oru::basic_string_t::reserve_extra()"));
  }
  // Makes room for n characters at position: the characters from position on move up by n,
  // size grows by n and the terminator is written. The n characters at position are the
  // caller's to fill.
  void resize_extra_at(std::size_t n, std::size_t position) {
    C* old = nullptr;
    if (capacity_ - size_ >= n) {
      Traits::move(data_ + position + n, data_ + position, size_ - position);
    } else {
      check_limit(n, "oru::basic_string_t::resize_extra_at");
      const size_type capacity = grown_capacity(n);
      C* fresh = allocator_.allocate(capacity + 1);
      Traits::copy(fresh, data_, position);
      Traits::copy(fresh + position + n, data_ + position, size_ - position);
      old = is_inline() ? nullptr : data_;
      data_ = fresh;
      capacity_ = capacity;
    }
    size_ += static_cast<size_type>(n);
    data_[size_] = 0;
    allocator_.deallocate(old);
  }

  // Exchanges allocators, sizes, capacities and texts; heap buffers change hands as pointers.
  void swap(basic_string_t& other) noexcept {
    allocator_.swap(other.allocator_);
    const bool inline_here = is_inline();
    const bool inline_there = other.is_inline();
    if (!inline_here && !inline_there) {
      std::swap(data_, other.data_);
    } else if (inline_here && inline_there) {
      C scratch[kInlineCapacity + 1];
      std::memcpy(scratch, inline_, sizeof inline_);
      std::memcpy(inline_, other.inline_, sizeof inline_);
      std::memcpy(other.inline_, scratch, sizeof inline_);
    } else if (inline_here) {
      data_ = other.data_;
      std::memcpy(other.inline_, inline_, sizeof inline_);
      other.data_ = other.inline_;
    } else {
      other.data_ = data_;
      std::memcpy(inline_, other.inline_, sizeof inline_);
      data_ = inline_;
    }
    std::swap(size_, other.size_);
    std::swap(capacity_, other.capacity_);
  }

  // The characters from position on (at most count), bound to this string's allocator.
  basic_string_t substr(std::size_t position, std::size_t count = npos) const {
    if (position > size_) throw std::out_of_range("oru::basic_string_t::append()");
    basic_string_t part(allocator_);
    part.append(data_ + position, std::min<std::size_t>(count, size_ - position));
    return part;
  }

  // -1, 0 or 1: the common length decides first, then the shorter string is the smaller.
  int compare(const basic_string_t& other) const noexcept {
    const int order = Traits::compare(data_, other.data_, std::min(size_, other.size_));
    if (order != 0) return order;
    return size_ < other.size_ ? -1 : (size_ > other.size_ ? 1 : 0);
  }

  const C* c_str() const noexcept { return data_; }
  const C* data() const noexcept { return data_; }
  C* data() noexcept { return data_; }
  size_type size() const noexcept { return size_; }
  size_type length() const noexcept { return size_; }
  size_type capacity() const noexcept { return capacity_; }
  static constexpr size_type max_size() noexcept { return kMaxSize; }
  bool empty() const noexcept { return size_ == 0; }
  C& operator[](std::size_t i) noexcept { return data_[i]; }
  const C& operator[](std::size_t i) const noexcept { return data_[i]; }
  C& front() noexcept { return data_[0]; }
  const C& front() const noexcept { return data_[0]; }
  C& back() noexcept { return data_[size_ - 1]; }
  const C& back() const noexcept { return data_[size_ - 1]; }
  iterator begin() noexcept { return data_; }
  iterator end() noexcept { return data_ + size_; }
  const_iterator begin() const noexcept { return data_; }
  const_iterator end() const noexcept { return data_ + size_; }
  std::basic_string_view<C> view() const noexcept { return {data_, size_}; }
  const Alloc& get_allocator() const noexcept { return allocator_; }
  // True while the text lives in the inline buffer (no heap buffer held).
  bool is_inline() const noexcept { return data_ == inline_; }

  friend bool operator==(const basic_string_t& a, const basic_string_t& b) noexcept {
    return a.size_ == b.size_ && std::memcmp(a.data_, b.data_, a.size_ * sizeof(C)) == 0;
  }
  // b must not be null.
  friend bool operator==(const basic_string_t& a, const C* b) noexcept {
    return a.view() == std::basic_string_view<C>(b);
  }
  friend bool operator<(const basic_string_t& a, const basic_string_t& b) noexcept {
    return a.compare(b) < 0;
  }

 private:
  void init_empty() noexcept {
    data_ = inline_;
    size_ = 0;
    capacity_ = kInlineCapacity;
    inline_[0] = 0;
  }
  void take(basic_string_t& other) noexcept {
    size_ = other.size_;
    capacity_ = other.capacity_;
    if (other.is_inline()) {
      std::memcpy(inline_, other.inline_, sizeof inline_);
      data_ = inline_;
    } else {
      data_ = other.data_;
    }
    other.init_empty();
  }
  void construct_from(const C* text, std::size_t count) {
    if (count > kLimit) throw std::length_error("oru::basic_string_t constructor");
    append(text, count);
  }
  void check_limit(std::size_t n, const char* what) const {
    if (n >= kLimit - size_) throw std::length_error(what);
  }
  // The larger of twice the capacity and size + n, capped at the largest size.
  size_type grown_capacity(std::size_t n) const noexcept {
    return static_cast<size_type>(detail::GrownCapacity(capacity_, size_, n, kMaxSize));
  }
  // Moves the text and its terminator into a new buffer with room for n more characters (the
  // limit checked) and returns the old heap buffer (null for the inline one) for the caller to
  // give back.
  C* grow(std::size_t n, const char* what) {
    check_limit(n, what);
    const size_type capacity = grown_capacity(n);
    C* fresh = allocator_.allocate(capacity + 1);
    Traits::copy(fresh, data_, std::size_t{size_} + 1);
    C* old = is_inline() ? nullptr : data_;
    data_ = fresh;
    capacity_ = capacity;
    return old;
  }

  C* data_;
  size_type size_;
  size_type capacity_;
  Alloc allocator_;
  C inline_[kInlineCapacity + 1];
};

// A new string bound to the string's allocator holding both texts.
template <class C, class T, class A>
basic_string_t<C, T, A> operator+(const basic_string_t<C, T, A>& left, const C* right) {
  const std::size_t length = T::length(right);
  basic_string_t<C, T, A> result(left.get_allocator());
  result.reserve(std::size_t{left.size()} + length);
  result.append(left);
  result.append(right, length);
  return result;
}
template <class C, class T, class A>
basic_string_t<C, T, A> operator+(const C* left, const basic_string_t<C, T, A>& right) {
  const std::size_t length = T::length(left);
  basic_string_t<C, T, A> result(right.get_allocator());
  result.reserve(length + right.size());
  result.append(left, length);
  result.append(right);
  return result;
}

template <class C, class T, class A>
void swap(basic_string_t<C, T, A>& a, basic_string_t<C, T, A>& b) noexcept {
  a.swap(b);
}

// Trace text, storage value names and keys.
using string_t = basic_string_t<char>;
// Names, paths and messages: UTF-16 code units.
using wstring_t = basic_string_t<char16_t>;

}  // namespace oru::types
