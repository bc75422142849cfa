// objptr.h - objptr_t<I>, the counted holder of an interface pointer.
//
// The holder owns one reference and releases it when it is reset or destroyed. put() releases
// what is held and hands out the address for an out parameter that delivers a new reference.
// Taking a reference calls AddRef, which an object may let throw: copies pass that on (a vector
// of holders then releases the copies it made), moves never call it.
// A holder is not synchronised: one thread at a time, like any value.

#pragma once

#include <utility>

#include "oru/iobject.h"

namespace oru {

template <class I>
class objptr_t {
 public:
  objptr_t() noexcept = default;
  objptr_t(std::nullptr_t) noexcept {}
  // Takes a new reference to p.
  explicit objptr_t(I* p) : p_(p) {
    if (p_) p_->AddRef();
  }
  objptr_t(const objptr_t& other) : objptr_t(other.p_) {}
  objptr_t(objptr_t&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
  ~objptr_t() { reset(); }

  objptr_t& operator=(const objptr_t& other) {
    objptr_t(other).swap(*this);
    return *this;
  }
  objptr_t& operator=(objptr_t&& other) noexcept {
    objptr_t(std::move(other)).swap(*this);
    return *this;
  }
  objptr_t& operator=(std::nullptr_t) noexcept {
    reset();
    return *this;
  }

  // Adopts a reference that the caller already owns.
  static objptr_t attach(I* p) noexcept {
    objptr_t result;
    result.p_ = p;
    return result;
  }
  // Gives up the reference without releasing it.
  [[nodiscard]] I* detach() noexcept { return std::exchange(p_, nullptr); }

  void reset() noexcept {
    if (I* p = std::exchange(p_, nullptr)) p->Release();
  }
  // Releases what is held; the address receives a new counted reference.
  I** put() noexcept {
    reset();
    return &p_;
  }
  void** put_void() noexcept { return reinterpret_cast<void**>(put()); }

  I* get() const noexcept { return p_; }
  I* operator->() const noexcept { return p_; }
  explicit operator bool() const noexcept { return p_ != nullptr; }
  void swap(objptr_t& other) noexcept { std::swap(p_, other.p_); }

  friend bool operator==(const objptr_t& a, const objptr_t& b) noexcept { return a.p_ == b.p_; }
  friend bool operator==(const objptr_t& a, std::nullptr_t) noexcept { return a.p_ == nullptr; }

 private:
  I* p_ = nullptr;
};

}  // namespace oru
