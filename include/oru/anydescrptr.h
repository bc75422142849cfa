// anydescrptr.h - described objects: an object handed around with the descriptor of its type.
//
// anydescrptr_t is the bare pair {object, descriptor}, owning nothing. anydescrptr_holder_t
// adds the allocator that the object's memory came from, and owns the object exactly when both
// the object and the allocator are set; a holder with an object but no allocator is a view and
// never destroys or frees it. Copies clone the object through the descriptor's type helper,
// always making the copy before the old object goes, so a failed clone (std::bad_alloc, "bad
// allocation") leaves the holder as it was. The holder keeps one reference on its allocator.
//
// A holder begins with the two words of anydescrptr_t, so a holder passes where a pair is read.
// A typed holder (anydescrptr_holder_t<T>, T with a virtual destructor) follows the same rules,
// except that an owned object without a descriptor is ended through T's own destructor.
// Holders are plain values: one thread at a time.

#pragma once

#include <type_traits>
#include <utility>

#include "oru/iallocator.h"
#include "oru/ser_descriptor.h"
#include "oru/std_errors.h"

namespace oru {

struct anydescrptr_t {
  void* object = nullptr;
  const SerObjDescriptor* descriptor = nullptr;
};

template <class T = void>
class anydescrptr_holder_t {
  static_assert(std::is_void_v<T> || std::has_virtual_destructor_v<T>,
                "a typed holder ends an object without a descriptor through its destructor");

 public:
  using object_type = T;

  anydescrptr_holder_t() noexcept = default;
  // Views: nothing is copied, the object is never destroyed.
  explicit anydescrptr_holder_t(const anydescrptr_t& view) noexcept
      : object_(static_cast<T*>(view.object)), descriptor_(view.descriptor) {}
  anydescrptr_holder_t(T* object, const SerObjDescriptor* descriptor) noexcept
      : object_(object), descriptor_(descriptor) {}
  // A clone of the source's object with the given allocator, or with the source's when none is
  // given; an empty source gives an empty holder. Throws "bad allocation" without an allocator.
  anydescrptr_holder_t(const anydescrptr_holder_t& source, IAllocator* allocator = nullptr) {
    if (source.object_) {
      CloneFrom(source.object_, source.descriptor_, allocator ? allocator : source.allocator_);
    }
  }
  // Takes the three fields; the source is left empty.
  anydescrptr_holder_t(anydescrptr_holder_t&& source) noexcept { swap(source); }
  ~anydescrptr_holder_t() {
    Reset();
    if (allocator_) allocator_->Release();
  }

  // An empty source resets this holder (keeping its descriptor and allocator); otherwise a
  // clone of the source's object with the source's allocator replaces the object.
  anydescrptr_holder_t& operator=(const anydescrptr_holder_t& source) {
    if (!source.object_) {
      Reset();
    } else {
      CloneFrom(source.object_, source.descriptor_, source.allocator_);
    }
    return *this;
  }
  // Like the copy, an empty source only resets this holder; otherwise the owned object is
  // ended and the source's three fields are taken without a copy.
  anydescrptr_holder_t& operator=(anydescrptr_holder_t&& source) noexcept {
    if (this == &source) return *this;
    Reset();
    if (source.object_) swap(source);
    return *this;
  }

  // A holder that owns a new default object of the descriptor's type from the allocator.
  static anydescrptr_holder_t Create(const SerObjDescriptor* descriptor, IAllocator* allocator) {
    anydescrptr_holder_t result;
    result.Reset(NewObject(nullptr, descriptor, allocator), descriptor, allocator);
    return result;
  }
  // Hands a new default object to target (Reset with the three fields); nothing happens
  // without a descriptor.
  static void Allocate(IAllocator* allocator, const SerObjDescriptor* descriptor,
                       anydescrptr_holder_t& target) {
    if (!descriptor) return;
    target.Reset(NewObject(nullptr, descriptor, allocator), descriptor, allocator);
  }

  // Ends an owned object (destroyed, then freed through the allocator); the object pointer is
  // cleared either way, descriptor and allocator stay.
  void Reset() noexcept {
    T* object = std::exchange(object_, nullptr);
    if (!object || !allocator_) return;
    if (descriptor_ && descriptor_->helper) {
      descriptor_->helper->Destroy(object);
    } else if constexpr (!std::is_void_v<T>) {
      object->~T();
    }
    allocator_->Free(const_cast<std::remove_cv_t<T>*>(object));
  }
  void Reset(T* object, const SerObjDescriptor* descriptor, IAllocator* allocator) noexcept {
    Reset();
    object_ = object;
    descriptor_ = descriptor;
    ReplaceAllocator(allocator);
  }

  // Copies the object first, then ends the old one and takes the copy; when there is no
  // allocator or the copy fails, throws "bad allocation" with the holder unchanged.
  void CloneFrom(const T* object, const SerObjDescriptor* descriptor, IAllocator* allocator) {
    T* copy = NewObject(object, descriptor, allocator);
    Reset(copy, descriptor, allocator);
  }

  // Adopts an object as it is (no copy) with a reference on the allocator; a previous object is
  // not ended, so these are for empty holders.
  void Attach(T* object, const SerObjDescriptor* descriptor, IAllocator* allocator) noexcept {
    object_ = object;
    descriptor_ = descriptor;
    ReplaceAllocator(allocator);
  }
  void AttachFrom(const anydescrptr_holder_t& other) noexcept {
    Attach(other.object_, other.descriptor_, other.allocator_);
  }

  void swap(anydescrptr_holder_t& other) noexcept {
    std::swap(object_, other.object_);
    std::swap(descriptor_, other.descriptor_);
    std::swap(allocator_, other.allocator_);
  }

  T* object() const noexcept { return object_; }
  const SerObjDescriptor* descriptor() const noexcept { return descriptor_; }
  IAllocator* allocator() const noexcept { return allocator_; }
  bool empty() const noexcept { return object_ == nullptr; }
  bool owns() const noexcept { return object_ != nullptr && allocator_ != nullptr; }
  anydescrptr_t view() const noexcept {
    return {const_cast<std::remove_cv_t<T>*>(object_), descriptor_};
  }

 private:
  static T* NewObject(const T* source, const SerObjDescriptor* descriptor, IAllocator* allocator) {
    if (!allocator || !descriptor || !descriptor->helper) ThrowBadAlloc();
    void* object = descriptor->helper->Create(source, allocator);
    if (!object) ThrowBadAlloc();
    return static_cast<T*>(object);
  }
  void ReplaceAllocator(IAllocator* allocator) noexcept {
    if (allocator) allocator->AddRef();
    if (allocator_) allocator_->Release();
    allocator_ = allocator;
  }

  T* object_ = nullptr;
  const SerObjDescriptor* descriptor_ = nullptr;
  IAllocator* allocator_ = nullptr;
};

template <class T>
void swap(anydescrptr_holder_t<T>& a, anydescrptr_holder_t<T>& b) noexcept {
  a.swap(b);
}

}  // namespace oru
