// vector.h - oru::types::vector_t, the framework's vector bound to an oru::Allocator.
//
// Elements lie contiguously in [begin, end); [end, capacity end) is raw memory. An empty vector
// holds three null pointers and no buffer. Appending to a full vector grows it to the larger of
// twice its size and what is needed, capped at the largest count (0xFFFFFFFF / sizeof(T)) so that
// the allocator's 32-bit byte count never wraps; past that count the growth throws
// oru::bad_alloc ("bad allocation"), and reserve beyond it std::length_error "vector::reserve".
//
// Every operation either succeeds or leaves the vector as it was: new elements are built before
// old ones move. Elements whose moves may throw (records that copy when moved) are copied into a
// new buffer where others are moved in place. A vector of objptr_t is the framework's
// vector of interface pointers: a copy AddRefs each element, erase and clear release them in
// order; when an AddRef throws, the copies made so far are released last one first and the
// exception passes on.
// Thread safety: a vector belongs to one thread at a time.

#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <new>
#include <stdexcept>
#include <type_traits>
#include <utility>

#include "oru/allocator.h"
#include "oru/byte_helpers.h"
#include "oru/types/growth.h"

namespace oru::types {

template <class T, class Alloc = oru::Allocator<T>>
class vector_t {
 public:
  using value_type = T;
  using allocator_type = Alloc;
  using size_type = uint32_t;
  using iterator = T*;
  using const_iterator = const T*;

  static constexpr size_type kMaxSize = 0xFFFFFFFFu / sizeof(T);

  vector_t() noexcept = default;
  explicit vector_t(const Alloc& allocator) noexcept : allocator_(allocator) {}
  // Bound to the source's allocator, with a buffer of exactly its size.
  vector_t(const vector_t& other) : allocator_(other.allocator_) {
    if (other.empty()) return;
    const size_type n = other.size();
    T* fresh = allocator_.allocate(n);
    try {
      copy_construct(other.begin_, other.end_, fresh);
    } catch (...) {
      allocator_.deallocate(fresh);
      throw;
    }
    begin_ = fresh;
    end_ = capacity_end_ = fresh + n;
  }
  // Takes the source's buffer; the source keeps its allocator and is left empty.
  vector_t(vector_t&& other) noexcept
      : begin_(std::exchange(other.begin_, nullptr)),
        end_(std::exchange(other.end_, nullptr)),
        capacity_end_(std::exchange(other.capacity_end_, nullptr)),
        allocator_(other.allocator_) {}
  ~vector_t() {
    destroy(begin_, end_);
    allocator_.deallocate(begin_);
  }

  // The target takes over the source's buffer and allocator; its old elements and buffer go
  // with the old allocator.
  vector_t& operator=(vector_t other) noexcept {
    swap(other);
    return *this;
  }

  void swap(vector_t& other) noexcept {
    allocator_.swap(other.allocator_);
    std::swap(begin_, other.begin_);
    std::swap(end_, other.end_);
    std::swap(capacity_end_, other.capacity_end_);
  }

  void reserve(std::size_t n) {
    if (n > kMaxSize) throw std::length_error("vector::reserve");
    if (capacity() >= n) return;
    T* fresh = allocator_.allocate(n);
    adopt(fresh, static_cast<size_type>(n), size(), 0);
  }

  template <class... Args>
  T& emplace_back(Args&&... args) {
    if (end_ != capacity_end_) {
      ::new (static_cast<void*>(end_)) T(std::forward<Args>(args)...);
      return *end_++;
    }
    const size_type n = size();
    const size_type capacity = grown_capacity(1);
    T* fresh = allocator_.allocate(capacity);
    try {
      ::new (static_cast<void*>(fresh + n)) T(std::forward<Args>(args)...);
    } catch (...) {
      allocator_.deallocate(fresh);
      throw;
    }
    adopt(fresh, capacity, n, 1);
    return back();
  }
  void push_back(const T& value) { emplace_back(value); }
  void push_back(T&& value) { emplace_back(std::move(value)); }
  void pop_back() noexcept {
    --end_;
    destroy(end_, end_ + 1);
  }

  iterator insert(const_iterator position, const T& value) {
    return insert_made(position, 1, [&](T* to) { ::new (static_cast<void*>(to)) T(value); });
  }
  iterator insert(const_iterator position, T&& value) {
    return insert_made(position, 1,
                       [&](T* to) { ::new (static_cast<void*>(to)) T(std::move(value)); });
  }
  iterator insert(const_iterator position, std::size_t n, const T& value) {
    return insert_made(position, n, [&](T* to) { fill_construct(to, n, value); });
  }
  // [first, last) may lie inside this vector.
  template <class It, class = typename std::iterator_traits<It>::iterator_category>
  iterator insert(const_iterator position, It first, It last) {
    const auto n = static_cast<std::size_t>(std::distance(first, last));
    return insert_made(position, n, [&](T* to) { copy_construct(first, last, to); });
  }

  // The elements behind move down by assignment and keep their order; returns first.
  iterator erase(const_iterator first, const_iterator last) {
    const auto index = static_cast<size_type>(first - begin_);
    const auto removed = static_cast<size_type>(last - first);
    if (removed == 0) return begin_ + index;
    if constexpr (kTrivial) {
      T* from = begin_ + index;
      const auto tail = static_cast<std::size_t>(end_ - (from + removed));
      if (tail) std::memmove(static_cast<void*>(from), from + removed, tail * sizeof(T));
      end_ -= removed;
    } else if constexpr (kNothrowMove) {
      T* new_end = std::move(begin_ + index + removed, end_, begin_ + index);
      destroy(new_end, end_);
      end_ = new_end;
    } else {
      // An assignment may fail half-way: the survivors are copied into a new buffer instead.
      adopt(allocator_.allocate(capacity()), capacity(), index, 0, removed);
    }
    return begin_ + index;
  }
  iterator erase(const_iterator position) { return erase(position, position + 1); }

  // Destroys every element in order; the buffer stays.
  void clear() noexcept {
    destroy(begin_, end_);
    end_ = begin_;
  }
  // Cuts, or grows with value-initialised elements (or copies of value).
  void resize(std::size_t n) {
    if (n <= size()) {
      erase(begin_ + n, end_);
      return;
    }
    const std::size_t added = n - size();
    insert_made(end_, added, [&](T* to) { value_construct(to, added); });
  }
  void resize(std::size_t n, const T& value) {
    if (n <= size()) {
      erase(begin_ + n, end_);
      return;
    }
    insert(end_, n - size(), value);
  }

  size_type size() const noexcept { return static_cast<size_type>(end_ - begin_); }
  size_type capacity() const noexcept { return static_cast<size_type>(capacity_end_ - begin_); }
  static constexpr size_type max_size() noexcept { return kMaxSize; }
  bool empty() const noexcept { return begin_ == end_; }
  T* data() noexcept { return begin_; }
  const T* data() const noexcept { return begin_; }
  iterator begin() noexcept { return begin_; }
  iterator end() noexcept { return end_; }
  const_iterator begin() const noexcept { return begin_; }
  const_iterator end() const noexcept { return end_; }
  T& operator[](std::size_t i) noexcept { return begin_[i]; }
  const T& operator[](std::size_t i) const noexcept { return begin_[i]; }
  T& front() noexcept { return *begin_; }
  const T& front() const noexcept { return *begin_; }
  T& back() noexcept { return end_[-1]; }
  const T& back() const noexcept { return end_[-1]; }
  const Alloc& get_allocator() const noexcept { return allocator_; }

 private:
  static constexpr bool kTrivial = std::is_trivially_copyable_v<T>;
  static constexpr bool kNothrowRelocate = kTrivial || std::is_nothrow_move_constructible_v<T>;
  // Elements can be moved around in place (rotated, shifted) without a failure half-way.
  static constexpr bool kNothrowMove =
      kNothrowRelocate && (kTrivial || std::is_nothrow_move_assignable_v<T>);

  static void destroy(T* first, T* last) noexcept {
    if constexpr (!std::is_trivially_destructible_v<T>) {
      for (; first != last; ++first) first->~T();
    }
  }
  // Undoes a construction that failed half-way: the elements made go last one first.
  static void destroy_made(T* first, T* last) noexcept {
    if constexpr (!std::is_trivially_destructible_v<T>) {
      while (last != first) (--last)->~T();
    }
  }
  // Copies [first, last) into raw memory at to; a throwing copy destroys the copies made.
  template <class It>
  static void copy_construct(It first, It last, T* to) {
    if constexpr (kTrivial && std::is_pointer_v<It> &&
                  std::is_same_v<std::remove_cv_t<std::remove_pointer_t<It>>, T>) {
      if (first != last) std::memcpy(static_cast<void*>(to), first, (last - first) * sizeof(T));
    } else {
      T* start = to;
      try {
        for (; first != last; ++first, ++to) ::new (static_cast<void*>(to)) T(*first);
      } catch (...) {
        destroy_made(start, to);
        throw;
      }
    }
  }
  static void fill_construct(T* to, std::size_t n, const T& value) {
    T* start = to;
    try {
      for (T* last = to + n; to != last; ++to) ::new (static_cast<void*>(to)) T(value);
    } catch (...) {
      destroy_made(start, to);
      throw;
    }
  }
  static void value_construct(T* to, std::size_t n) {
    T* start = to;
    try {
      for (T* last = to + n; to != last; ++to) ::new (static_cast<void*>(to)) T();
    } catch (...) {
      destroy_made(start, to);
      throw;
    }
  }
  // Moves [first, last) into raw memory at to when that cannot throw, else copies.
  static void relocate(T* first, T* last, T* to) {
    if constexpr (kTrivial) {
      if (first != last) std::memcpy(static_cast<void*>(to), first, (last - first) * sizeof(T));
    } else if constexpr (kNothrowRelocate) {
      for (; first != last; ++first, ++to) ::new (static_cast<void*>(to)) T(std::move(*first));
    } else {
      copy_construct(first, last, to);
    }
  }

  // The larger of twice the size and size + count, capped at the largest count.
  size_type grown_capacity(std::size_t count) const {
    const std::size_t n = size();
    if (count > kMaxSize - n) ThrowBadAlloc();
    return static_cast<size_type>(detail::GrownCapacity(n, n, count, kMaxSize));
  }

  // Moves the elements into fresh (capacity elements), leaving inserted already built elements
  // at index between those before and those after, and dropping the removed ones at index; then
  // gives the old buffer back. When a copy fails, everything built in fresh is destroyed, fresh
  // given back and the vector unchanged.
  void adopt(T* fresh, size_type capacity, size_type index, size_type inserted,
             size_type removed = 0) {
    const size_type n = size();
    T* position = begin_ + index;
    if constexpr (kNothrowRelocate) {
      relocate(begin_, position, fresh);
      relocate(position + removed, end_, fresh + index + inserted);
    } else {
      bool front_done = false;
      try {
        copy_construct(begin_, position, fresh);
        front_done = true;
        copy_construct(position + removed, end_, fresh + index + inserted);
      } catch (...) {
        if (front_done) destroy(fresh, fresh + index);
        destroy(fresh + index, fresh + index + inserted);
        allocator_.deallocate(fresh);
        throw;
      }
    }
    destroy(begin_, end_);
    allocator_.deallocate(begin_);
    begin_ = fresh;
    end_ = fresh + n - removed + inserted;
    capacity_end_ = fresh + capacity;
  }

  // Inserts count elements that make(to) builds in raw memory (destroying its own on failure).
  // With room they are built behind the end and rotated into place; without room, or when the
  // elements cannot be moved in place without failing, they are built in a new buffer before
  // the old elements move over.
  template <class Make>
  iterator insert_made(const_iterator position, std::size_t count, Make make) {
    const auto index = static_cast<size_type>(position - begin_);
    if (count == 0) return begin_ + index;
    const bool room = static_cast<std::size_t>(capacity_end_ - end_) >= count;
    if (kNothrowMove && room) {
      T* old_end = end_;
      make(old_end);
      end_ += count;
      rotate(begin_ + index, old_end, end_);
    } else {
      const size_type capacity = room ? this->capacity() : grown_capacity(count);
      T* fresh = allocator_.allocate(capacity);
      try {
        make(fresh + index);
      } catch (...) {
        allocator_.deallocate(fresh);
        throw;
      }
      adopt(fresh, capacity, index, static_cast<size_type>(count));
    }
    return begin_ + index;
  }
  static void rotate(T* first, T* middle, T* last) noexcept {
    constexpr std::size_t kSmallBlock = 256;  // bytes of new elements moved through the stack
    if constexpr (kTrivial) {
      const auto block = static_cast<std::size_t>(last - middle) * sizeof(T);
      if (block <= kSmallBlock) {
        alignas(T) unsigned char scratch[kSmallBlock];
        std::memcpy(scratch, static_cast<const void*>(middle), block);
        std::memmove(static_cast<void*>(first + (last - middle)), first,
                     static_cast<std::size_t>(middle - first) * sizeof(T));
        std::memcpy(static_cast<void*>(first), scratch, block);
        return;
      }
    }
    if constexpr (kTrivial && sizeof(T) <= 2) {
      Rotate(first, static_cast<std::size_t>(last - first),
             static_cast<std::size_t>(middle - first));
    } else {
      std::rotate(first, middle, last);
    }
  }

  T* begin_ = nullptr;
  T* end_ = nullptr;
  T* capacity_end_ = nullptr;
  Alloc allocator_;
};

template <class T, class A>
void swap(vector_t<T, A>& a, vector_t<T, A>& b) noexcept {
  a.swap(b);
}

}  // namespace oru::types
